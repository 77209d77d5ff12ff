#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The text box as a screen reader reads it: the real program on a private X server, its
accessibility tree read over AT-SPI on a private D-Bus session, as Orca reads it. After each
datagram, the box named "Received text" holds exactly the text that arrived, with its line breaks
as the box shows them. Run inside tests/netns-run and tests/session-run."""

import os
import socket
import subprocess
import sys
import time
import unittest

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

import session

# The local address that the namespace of tests/netns-run gives the machine.
LOCAL_ADDRESS = ("10.77.0.1", 9000)
LARGEST_DATAGRAM = 65507
TIMEOUT = 10


def repeated(piece, size):
    return (piece * (size // len(piece) + 1))[:size]


def enable_accessibility():
    """Turns on the toolkits' accessibility on this session, as a desktop does for a screen
    reader; that also starts the accessibility bus and its registry."""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:true"], check=True, capture_output=True, timeout=TIMEOUT)


def once(ask, done):
    """What ask() gives once done(it) holds, or at the deadline. A tool outside the program has no
    event to wait on for these, so it asks again, each asking taking its own time."""
    deadline = time.monotonic() + TIMEOUT
    answer = ask()
    while not done(answer) and time.monotonic() < deadline:
        answer = ask()
    return answer


class TextBoxOverAtSpiTest(unittest.TestCase):
    program = None

    @classmethod
    def setUpClass(cls):
        session.require_private_session()
        cls.process = None
        try:
            enable_accessibility()
            # Imported only now: it connects to the accessibility bus as it loads.
            import pyatspi
            cls.pyatspi = pyatspi
            environment = dict(os.environ, QT_QPA_PLATFORM="xcb")
            cls.process = subprocess.Popen([cls.program], env=environment, preexec_fn=session.end_with_test)
            session.wait_for_window("Form1", env=environment)
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.process:
            cls.process.terminate()
            cls.process.wait(timeout=TIMEOUT)

    def text_box(self):
        desktop = self.pyatspi.Registry.getDesktop(0)

        def program():
            return next((application for application in (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
                         if application.get_process_id() == self.process.pid), None)

        application = once(program, lambda found: found is not None)
        self.assertIsNotNone(application, "the program is not on the accessibility bus")
        return self.pyatspi.findDescendant(application, lambda node: node.name == "Received text")

    def test_reader_gets_exactly_the_text_of_each_datagram(self):
        box = self.text_box()
        self.assertIsNotNone(box, "no control named 'Received text'")
        self.assertEqual(box.getRole(), self.pyatspi.ROLE_TEXT)
        self.assertEqual(box.description, "Shows the text of the last datagram received on port 9000")
        self.assertEqual(box.queryText().getText(0, -1), "Memo1")

        lines = repeated(b"line of a log\n", LARGEST_DATAGRAM)
        cases = {
            "unbroken run": (b"x" * LARGEST_DATAGRAM, "x" * LARGEST_DATAGRAM),
            "words": (repeated(b"the quick brown fox jumps over a lazy dog ", LARGEST_DATAGRAM),
                      repeated("the quick brown fox jumps over a lazy dog ", LARGEST_DATAGRAM)),
            "lines": (lines, lines.decode()),
            "CR LF lines": (repeated(b"line of a log\r\n", LARGEST_DATAGRAM),
                            repeated("line of a log\r\n", LARGEST_DATAGRAM).replace("\r\n", "\n")),
            "run inside words": (b"a few words " + b"y" * 30000 + b" and more",
                                 "a few words " + "y" * 30000 + " and more"),
            "NUL and bytes not UTF-8": (b"a\0b\xff\xc3 \xc3\xa9", "a\ufffdb\ufffd\ufffd \u00e9"),
        }
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)
        for name, (datagram, shown) in cases.items():
            with self.subTest(name):
                sender.sendto(datagram, LOCAL_ADDRESS)
                text = box.queryText()
                read = once(lambda: text.getText(0, -1), lambda answer: answer == shown)
                self.assertEqual(len(read), len(shown))
                self.assertEqual(read, shown)
                self.assertEqual(text.characterCount, len(shown))
                self.assertEqual(box.name, "Received text")

    def test_the_caret_is_told_only_where_it_moves(self):
        """A new text leaves the caret at the start: a caret there already is not told of as moved,
        nor as a selection on the way; one elsewhere is told of its move to the start."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        box = self.text_box()
        self.assertIsNotNone(box, "no control named 'Received text'")
        heard = []

        def hear(event):
            if event.source == box:
                heard.append((event.type, event.detail1, event.detail2))

        listened = ["object:text-caret-moved", "object:text-selection-changed", "object:text-changed:insert"]
        self.pyatspi.Registry.registerEventListener(hear, *listened)
        self.addCleanup(self.pyatspi.Registry.deregisterEventListener, hear, *listened)
        # The registry tells the program of the listener by a signal, sent before it answers the
        # registration; the program learns of it in its own time, and sends the box's events only
        # from then on. A call to the program that it answers after that signal is the event that
        # says it knows: its calls and the signals that came before them are taken in turn.
        self.assertEqual(box.queryText().caretOffset, 0)
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)

        def hear_all():
            while context.pending():
                context.iteration(False)

        def told_of_caret(datagram):
            hear_all()
            heard.clear()
            sender.sendto(datagram, LOCAL_ADDRESS)
            inserted = ("object:text-changed:insert", 0, len(datagram))

            def inserted_yet():
                hear_all()
                return inserted in heard

            self.assertTrue(once(inserted_yet, bool), f"no insertion of {datagram!r} told")
            # The box's events of this text all come before the answer to a later call.
            self.assertEqual(box.queryText().caretOffset, 0)
            hear_all()
            return [event for event in heard if event[0] != "object:text-changed:insert"]

        told_of_caret(b"listened to")
        self.assertEqual(told_of_caret(b"caret at the start"), [])
        text = box.queryText()
        self.assertTrue(text.setCaretOffset(3))
        self.assertEqual(once(lambda: text.caretOffset, lambda offset: offset == 3), 3)
        moved = told_of_caret(b"caret moved before")
        self.assertTrue(moved, "the caret's move to the start is not told")
        self.assertEqual(moved[-1][:2], ("object:text-caret-moved", 0))
        self.assertEqual(told_of_caret(b"caret at the start again"), [])


def main():
    test_main.run(__doc__, TextBoxOverAtSpiTest, ('program',))


if __name__ == "__main__":
    main()
