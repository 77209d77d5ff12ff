#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the real screen reader says as datagrams arrive: the real program and Orca on a private X
server and session bus with the accessibility bus, keys sent with xdotool, and Orca's debug log
(its "SPEECH OUTPUT" lines) as the record of what it said. Orca writes a log on a terminal line by
line, and a file only in blocks, so its debug log is a pseudo-terminal that the test reads as Orca
writes: each step waits until Orca has said what the step expects, however far behind Orca is,
and what Orca says belongs to the step during which it said it. Run inside tests/netns-run and
tests/session-run."""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import tty
import unittest

# The shared check that a test runs in the private network of tests/netns-run.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_network  # noqa: E402

import session

# The local address that the namespace of tests/netns-run gives the machine.
LOCAL_ADDRESS = ("10.77.0.1", 9000)
LARGEST_DATAGRAM = 65507
TIMEOUT = 20
# How long Orca may take to say what a step expects: after a flood on a loaded machine it works
# through the text box's events for many seconds. Nothing is asserted on time.
ORCA_LAG = 60
FLOOD_SECONDS = 2
FLOOD_MOST = 20000
# The events that the registry has Orca listening to, by the names it gives them.
LISTENED = {"Window:Activate:", "Object:StateChanged:Showing", "Object:StateChanged:Focused"}
# A line of speech in Orca's log: the time, the text, and the voice it was spoken in.
SPOKEN = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*)'(?: voice=\w+)? ?\{[^{}]*\}$")


class SpeechLog:
    """What Orca says, read from its debug log as it writes it, and kept in a file for reading."""

    def __init__(self, copy):
        self.master, self.terminal = os.openpty()
        # As written: no line ending turned into two characters.
        tty.setraw(self.terminal)
        self.path = os.ttyname(self.terminal)
        self.copy = open(copy, "wb")
        self.spoken = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # Every writer has closed the terminal.
                chunk = b""
            if not chunk:
                break
            self.copy.write(chunk)
            *lines, pending = (pending + chunk).split(b"\n")
            for line in lines:
                found = SPOKEN.match(line.decode("utf-8", errors="replace"))
                if found:
                    with self.changed:
                        self.spoken.append(found.group(2))
                        self.changed.notify_all()
        self.copy.close()

    def mark(self):
        with self.changed:
            return len(self.spoken)

    def hear(self, since, wanted, timeout=ORCA_LAG):
        """Waits until Orca says what wanted() takes, after the mark since."""
        with self.changed:
            return self.changed.wait_for(lambda: any(map(wanted, self.spoken[since:])), timeout)

    def close(self):
        """Once Orca has ended: what it wrote last, read to the end."""
        if self.terminal is not None:
            os.close(self.terminal)
            self.terminal = None
            self.reader.join(timeout=TIMEOUT)


def repeated(piece, size):
    return (piece * (size // len(piece) + 1))[:size]


def once(ask, done, timeout=TIMEOUT):
    """What ask() gives once done(it) holds, or at the deadline. A tool outside the program has no
    event to wait on for these, so it asks again, each asking taking its own time."""
    deadline = time.monotonic() + timeout
    answer = ask()
    while not done(answer) and time.monotonic() < deadline:
        time.sleep(0.05)
        answer = ask()
    return answer


def accessibility_bus():
    from gi.repository import Gio
    session_bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    address = session_bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                                    Gio.DBusCallFlags.NONE, TIMEOUT * 1000).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)


def registered_events(bus):
    reply = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                          "GetRegisteredEvents", None, None, 0, TIMEOUT * 1000)
    return {event for _, event in reply.unpack()[0]}


class OrcaTest(unittest.TestCase):
    program = work_dir = None

    def setUp(self):
        session.require_private_session()
        self.steps = []
        # Left behind for reading: Orca's log and settings.
        home = OrcaTest.work_dir
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        # Orca keeps its settings under the home folder: a scratch one, never the user's.
        self.environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                                XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], check=True, capture_output=True, timeout=TIMEOUT, env=self.environment)
        bus = accessibility_bus()
        self.log = SpeechLog(f"{home}/orca-debug.log")
        self.orca = subprocess.Popen(["orca", f"--debug-file={self.log.path}"], env=self.environment,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=session.end_with_test)
        self.addCleanup(self.end_orca)
        # Orca listens once it has asked the registry for the events it speaks.
        listened = once(lambda: registered_events(bus), lambda events: LISTENED <= events)
        self.assertLessEqual(LISTENED, listened, "Orca did not start listening")
        self.step("start")
        self.program = subprocess.Popen([OrcaTest.program], env=dict(self.environment, QT_QPA_PLATFORM="xcb"),
                                        preexec_fn=session.end_with_test)
        self.addCleanup(self.end, self.program)
        self.window = session.wait_for_window("Form1", env=self.environment)
        # No window manager gives it the focus.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=True, env=self.environment,
                        timeout=TIMEOUT)
        import pyatspi
        self.pyatspi = pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        self.application = once(lambda: next((desktop.getChildAtIndex(i) for i in range(desktop.childCount)
                                              if desktop.getChildAtIndex(i).get_process_id() == self.program.pid),
                                             None), lambda found: found is not None)
        self.assertIsNotNone(self.application, "the program is not on the accessibility bus")
        self.hears(lambda said: said.startswith("Shows the text of the last datagram"))

    @staticmethod
    def end(process):
        # Orca may not end on SIGTERM.
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def end_orca(self):
        self.end(self.orca)
        self.log.close()

    def step(self, name):
        self.steps.append((name, self.log.mark()))

    def hears(self, wanted):
        """Waits until Orca says what wanted() takes, in this step."""
        name, began = self.steps[-1]
        self.assertTrue(self.log.hear(began, wanted),
                        f"in step '{name}', Orca said only {self.log.spoken[began:]!r:.2000}")

    def hears_notification(self, text):
        self.hears(lambda said: said == f"notification {text}.")

    def press(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True, env=self.environment, timeout=TIMEOUT)

    def find(self, predicate):
        return self.pyatspi.findDescendant(self.application, predicate)

    def notification_says(self, text):
        """Waits until the program shows its notification with text."""
        notification = once(lambda: self.find(lambda node: node.getRole() == self.pyatspi.ROLE_NOTIFICATION),
                            lambda found: found is not None)
        self.assertIsNotNone(notification, "the program has no notification")
        shown = once(lambda: (notification.name, notification.getState().contains(self.pyatspi.STATE_SHOWING)),
                     lambda answer: answer == (text, True))
        self.assertEqual(shown, (text, True))

    def field_holds(self, name, text):
        field = self.find(lambda node: node.name == name)
        held = once(lambda: field.queryText().getText(0, -1), lambda answer: answer == text)
        self.assertEqual(held, text)

    def spoken_by_step(self):
        """Orca's utterances in each step, once Orca has ended."""
        self.end(self.program)
        self.step("end")
        self.end_orca()
        marks = [began for _, began in self.steps] + [len(self.log.spoken)]
        said = {name: self.log.spoken[began:marks[i + 1]] for i, (name, began) in enumerate(self.steps)}
        for name, utterances in said.items():
            print(f"{name}: {utterances}", file=sys.stderr)
        return said

    def send(self, sender, payload):
        sender.sendto(payload, LOCAL_ADDRESS)

    def test_arriving_datagrams_are_spoken(self):
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)

        self.step("datagram, focus in the text box")
        self.send(sender, b"first datagram\nof two lines")
        self.notification_says("first datagram of two lines")
        self.hears_notification("first datagram of two lines")

        self.step("Tab to the message field")
        self.press("Tab", "Tab", "Tab", "Tab")
        self.hears(lambda said: said == "Text that Connect sends.")

        self.step("datagram, focus in the message field")
        self.send(sender, b"second datagram")
        self.notification_says("second datagram")
        self.hears_notification("second datagram")

        self.step("largest datagram")
        largest = repeated(b"jumps over ", LARGEST_DATAGRAM)
        self.send(sender, largest)
        beginning = largest[:197].decode()
        self.notification_says(f"{beginning}\u2026, {LARGEST_DATAGRAM} characters in all")
        self.hears_notification(f"{beginning}\u2026, {LARGEST_DATAGRAM} characters in all")

        self.step("flood")
        flood_sent = []
        stop = threading.Event()

        def flood():
            flooding = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            deadline = time.monotonic() + FLOOD_SECONDS
            while time.monotonic() < deadline and len(flood_sent) < FLOOD_MOST and not stop.is_set():
                text = f"flood {len(flood_sent):05d} "
                flooding.sendto(repeated(text.encode(), LARGEST_DATAGRAM), LOCAL_ADDRESS)
                flood_sent.append(text.strip())
                time.sleep(0.0005)
            flooding.close()

        flooder = threading.Thread(target=flood)
        flooder.start()
        self.addCleanup(stop.set)
        # The window answers typing during the flood.
        self.press("x")
        self.field_holds("Message", "x")
        typed_during_flood = flooder.is_alive()
        flooder.join()
        last = flood_sent[-1]
        self.notification_says(self.spoken_for_flood(last))
        self.hears_notification(self.spoken_for_flood(last))

        self.step("Tab after the flood")
        self.press("Tab")
        self.hears(lambda said: said == "Received text text.")

        self.step("datagram after the flood")
        self.send(sender, b"after the flood")
        self.notification_says("after the flood")
        self.hears_notification("after the flood")

        self.step("Connect with an empty port")
        self.press("Tab", "Tab", "Tab", "space")
        self.hears(lambda said: "is not a valid integer" in said)
        self.press("Return")

        said = self.spoken_by_step()
        self.assertIn("Form1.", said["start"])
        self.assertIn("notification first datagram of two lines.", said["datagram, focus in the text box"])
        self.assertIn("Message text.", said["Tab to the message field"])
        self.assertIn("notification second datagram.", said["datagram, focus in the message field"])
        largest_said = [utterance for utterance in said["largest datagram"] if utterance.startswith("notification")]
        self.assertEqual(largest_said,
                         [f"notification {beginning}\u2026, {LARGEST_DATAGRAM} characters in all."])
        flood_said = [utterance for utterance in said["flood"] if utterance.startswith("notification")]
        self.assertTrue(typed_during_flood, "the flood ended before the typed key was shown")
        self.assertGreater(len(flood_sent), 100)
        # One announcement a second at most, and the last after the flood: far fewer than the
        # datagrams.
        self.assertLessEqual(len(flood_said), FLOOD_SECONDS + 2)
        for utterance in flood_said:
            self.assertRegex(utterance, r"^notification flood \d{5} flood")
        # The flood's last text is spoken, after every other.
        self.assertEqual(flood_said[-1:], [f"notification {self.spoken_for_flood(last)}."])
        self.assertIn("Received text text.", said["Tab after the flood"])
        self.assertIn("notification after the flood.", said["datagram after the flood"])
        # The failure's message box is spoken as before.
        self.assertTrue(any("'' is not a valid integer." in utterance for utterance in said["Connect with an empty port"]),
                        said["Connect with an empty port"])

    @staticmethod
    def spoken_for_flood(text):
        shown = repeated(text + " ", LARGEST_DATAGRAM)
        beginning = shown[:200]
        if shown[200] != " ":
            beginning = beginning[:beginning.rindex(" ")]
        return f"{beginning.strip()}\u2026, {LARGEST_DATAGRAM} characters in all"


def main():
    test_network.exit_unless_inside()
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--work-dir", required=True, help="Orca's home folder and log, emptied first")
    arguments, rest = parser.parse_known_args()
    OrcaTest.work_dir = os.path.abspath(arguments.work_dir)
    OrcaTest.program = os.path.abspath(arguments.program)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
