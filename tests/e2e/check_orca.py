#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the real screen reader says as datagrams arrive: the real program and Orca on a private X
server and session bus with the accessibility bus, keys sent with xdotool, and Orca's debug log
(its "SPEECH OUTPUT" lines) as the record of what it said. Orca writes a log on a terminal line by
line, and a file only in blocks, so its debug log is a pseudo-terminal that the test reads as Orca
writes: each step waits until Orca has said what the step expects, however far behind Orca is,
and what Orca says belongs to the step during which it said it. Run inside tests/netns-run and
tests/session-run."""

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

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

import session

# The local address that the namespace of tests/netns-run gives the machine.
LOCAL_ADDRESS = ("10.77.0.1", 9000)
LARGEST_DATAGRAM = 65507
TIMEOUT = 20
# How long Orca may take to say what a step expects: after a flood on a loaded machine it works
# through the text box's events for many seconds. Nothing is asserted on time.
ORCA_LAG = 60
# The large flood lasts until the key typed during it is shown, for at least and at most these.
FLOOD_SECONDS = 2
FLOOD_LONGEST = 10
FLOOD_MOST = 20000
# The events that the registry has Orca listening to, by the names it gives them.
LISTENED = {"Window:Activate:", "Object:StateChanged:Showing", "Object:StateChanged:Focused"}
# A line of speech in Orca's log: the time, the text, and the voice it was spoken in.
SPOKEN = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*)'(?: voice=\w+)? ?(?:\{[^{}]*\}|\[\{[^{}]*\}\])$")
# A line that Orca shows on the braille display.
BRAILLED = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - BRAILLE LINE:  '(.*)'$")
SMALL_FLOOD_SECONDS = 5
SMALL_FLOOD_MOST = 2000000
# The notification's fixed name, which Orca speaks before the text.
NOTIFICATION = "notification Datagram."


class SpeechLog:
    """What Orca says, read from its debug log as it writes it, and kept in a file for reading."""

    def __init__(self, copy):
        self.master, self.terminal = os.openpty()
        # As written: no line ending turned into two characters.
        tty.setraw(self.terminal)
        self.path = os.ttyname(self.terminal)
        self.copy = open(copy, "wb")
        self.spoken = []
        # When the test read each utterance, on its own clock.
        self.heard_at = []
        self.brailled = []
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
                text = line.decode("utf-8", errors="replace")
                found = SPOKEN.match(text)
                if found:
                    with self.changed:
                        self.spoken.append(found.group(2))
                        self.heard_at.append(time.monotonic())
                        self.changed.notify_all()
                found = BRAILLED.match(text)
                if found:
                    with self.changed:
                        self.brailled.append(found.group(2))
                        self.changed.notify_all()
        self.copy.close()

    def mark(self):
        with self.changed:
            return len(self.spoken)

    def hear(self, since, wanted, timeout=ORCA_LAG):
        """Waits until Orca says what wanted() takes, after the mark since; its index, or None."""
        with self.changed:
            found = lambda: next((i for i in range(since, len(self.spoken)) if wanted(self.spoken[i])), None)
            self.changed.wait_for(lambda: found() is not None, timeout)
            return found()

    def braille_mark(self):
        with self.changed:
            return len(self.brailled)

    def see(self, since, wanted, timeout=ORCA_LAG):
        """Waits until Orca shows in braille what wanted() takes, after the mark since."""
        with self.changed:
            return self.changed.wait_for(lambda: any(map(wanted, self.brailled[since:])), timeout)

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
        """Waits until Orca says what wanted() takes, in this step; when it was read."""
        name, began = self.steps[-1]
        index = self.log.hear(began, wanted)
        self.assertIsNotNone(index, f"in step '{name}', Orca said only {self.log.spoken[began:]!r:.2000}")
        return self.log.heard_at[index]

    def hears_notification(self, said_text):
        """Waits until Orca speaks the notification's name, and then its text as said_text (with
        the full stop of its pause after a letter or digit); when it was read."""
        name, began = self.steps[-1]
        return self.hears(lambda said: said == said_text and NOTIFICATION in self.log.spoken[began:])

    def press(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True, env=self.environment, timeout=TIMEOUT)

    def find(self, predicate):
        return self.pyatspi.findDescendant(self.application, predicate)

    def notification_says(self, text):
        """Waits until the program shows its notification with text in its label; text may be a
        function that gives the text wanted at each asking. The text found."""
        wanted = text if callable(text) else lambda: text
        notification = once(lambda: self.find(lambda node: node.getRole() == self.pyatspi.ROLE_NOTIFICATION),
                            lambda found: found is not None)
        self.assertIsNotNone(notification, "the program has no notification")
        label = lambda: notification.getChildAtIndex(0) if notification.childCount == 1 else None
        shown = once(lambda: ((notification.name, label() and label().name,
                               notification.getState().contains(self.pyatspi.STATE_SHOWING)), wanted()),
                     lambda answer: answer[0] == ("Datagram", answer[1], True))
        self.assertEqual(shown[0], ("Datagram", shown[1], True))
        return shown[1]

    def window_active(self):
        frame = self.application.getChildAtIndex(0)
        return frame.getState().contains(self.pyatspi.STATE_ACTIVE)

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

    def flood(self, make, seconds, most, pause=0.0, until=None):
        """Sends make(n) for the n-th datagram from a thread, for seconds or most datagrams, or,
        when until is given, from seconds until it is set; the thread and the texts sent."""
        sent = []
        stop = threading.Event()

        def send():
            flooding = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            began = time.monotonic()
            deadline = began + (FLOOD_LONGEST if until else seconds)
            while time.monotonic() < deadline and len(sent) < most and not stop.is_set():
                if until and until.is_set() and time.monotonic() >= began + seconds:
                    break
                text = make(len(sent))
                flooding.sendto(text, LOCAL_ADDRESS)
                sent.append(text)
                if pause:
                    time.sleep(pause)
            flooding.close()

        flooder = threading.Thread(target=send)
        flooder.start()
        self.addCleanup(stop.set)
        self.addCleanup(flooder.join)
        return flooder, sent

    def test_arriving_datagrams_are_spoken(self):
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)

        self.step("datagram, focus in the text box")
        self.send(sender, b"first datagram\nof two lines")
        self.notification_says("first datagram, of two lines")
        self.hears_notification("first datagram, of two lines.")

        self.step("Tab to the message field")
        self.press("Tab", "Tab", "Tab", "Tab")
        self.hears(lambda said: said == "Text that Connect sends.")

        self.step("datagram, focus in the message field")
        self.send(sender, b"second datagram")
        self.notification_says("second datagram")
        self.hears_notification("second datagram.")

        self.step("braille of an announcement")
        brailled = self.log.braille_mark()
        self.send(sender, b"hello braille")
        self.notification_says("hello braille")
        self.hears_notification("hello braille.")
        self.assertTrue(self.log.see(brailled, lambda line: line == "hello braille"),
                        f"Orca brailled only {self.log.brailled[brailled:]!r}")

        self.step("largest datagram")
        largest = repeated(b"jumps over ", LARGEST_DATAGRAM)
        self.send(sender, largest)
        beginning = largest[:148].decode()
        self.notification_says(f"{beginning}\u2026, {LARGEST_DATAGRAM} characters in all")
        self.hears_notification(f"{beginning}\u2026, {LARGEST_DATAGRAM} characters in all.")

        self.step("small flood, then a datagram")
        small_flooder, small_sent = self.flood(lambda n: f"small {n:07d}".encode(), SMALL_FLOOD_SECONDS, SMALL_FLOOD_MOST)
        small_flooder.join()
        flood_ended = time.monotonic()
        self.send(sender, b"probe after the small flood")
        self.notification_says("probe after the small flood")
        heard = self.hears_notification("probe after the small flood.")
        print(f"small flood of {len(small_sent)} datagrams in {SMALL_FLOOD_SECONDS} s: the next datagram spoken "
              f"{heard - flood_ended:.2f} s after its end", file=sys.stderr)

        self.step("flood")
        key_shown = threading.Event()
        flood_began = time.monotonic()
        flooder, flood_sent = self.flood(lambda n: repeated(f"flood {n:05d} ".encode(), LARGEST_DATAGRAM),
                                         FLOOD_SECONDS, FLOOD_MOST, pause=0.0005, until=key_shown)
        # The window answers typing during the flood, and Orca echoes the key.
        pressed = time.monotonic()
        self.press("x")
        self.field_holds("Message", "x")
        typed_during_flood = flooder.is_alive()
        key_shown.set()
        echoed = self.hears(lambda said: said.strip() == "x")
        flooder.join()
        flood_seconds = time.monotonic() - flood_began
        print(f"a key typed during a flood of {LARGEST_DATAGRAM}-byte datagrams echoed {echoed - pressed:.2f} s "
              "after it was sent", file=sys.stderr)
        # The last datagram that the text box shows, which under load need not be the last one
        # sent: a flood overfills the socket's buffer, and the kernel drops what does not fit.
        text_box = self.find(lambda node: node.name == "Received text")
        told = self.notification_says(lambda: self.spoken_for_flood(text_box.queryText().getText(0, 11)))
        self.assertRegex(told, r"^flood \d{5} ")
        self.hears_notification(told + ".")

        self.step("Tab after the flood")
        self.press("Tab")
        self.hears(lambda said: said == "Received text text.")

        self.step("datagram after the flood")
        self.send(sender, b"after the flood")
        self.notification_says("after the flood")
        self.hears_notification("after the flood.")

        self.step("two datagrams while another window is active, then back")
        other = subprocess.Popen(["xmessage", "-name", "Other", "-title", "Other", "another window"],
                                 env=self.environment, preexec_fn=session.end_with_test)
        self.addCleanup(self.end, other)
        other_window = session.wait_for_window("Other", env=self.environment)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(other_window)], check=True, env=self.environment,
                       timeout=TIMEOUT)
        # Qt takes the window for inactive only once no focus has come back for a while.
        self.assertFalse(once(self.window_active, lambda active: not active), "the window stayed active")
        self.send(sender, b"first while away")
        self.field_holds("Received text", "first while away")
        self.send(sender, b"second while away")
        self.field_holds("Received text", "second while away")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=True, env=self.environment,
                       timeout=TIMEOUT)
        self.hears_notification("2 datagrams arrived meanwhile, the last: second while away.")

        self.step("Connect with an empty port, a datagram during its box")
        self.press("Tab", "Tab", "Tab", "space")
        self.hears(lambda said: "is not a valid integer" in said)
        self.send(sender, b"during the box")
        self.field_holds("Received text", "during the box")
        self.press("Return")
        # The focus goes back to the window, as a window manager gives it once the box is gone.
        box_gone = once(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Datagram Window$"],
                                               env=self.environment, capture_output=True, timeout=TIMEOUT).returncode,
                        lambda found: found != 0)
        self.assertNotEqual(box_gone, 0, "the message box stayed")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=True, env=self.environment,
                       timeout=TIMEOUT)
        self.hears_notification("1 datagram arrived meanwhile: during the box.")

        said = self.spoken_by_step()
        self.assertIn("Form1.", said["start"])
        self.assertIn("first datagram, of two lines.", said["datagram, focus in the text box"])
        self.assertIn("Message text.", said["Tab to the message field"])
        self.assertIn("second datagram.", said["datagram, focus in the message field"])
        largest_said = [utterance for utterance in said["largest datagram"] if "characters in all" in utterance]
        self.assertEqual(largest_said, [f"{beginning}\u2026, {LARGEST_DATAGRAM} characters in all."])
        small_said = said["small flood, then a datagram"]
        self.assertGreater(len(small_sent), 1000)
        for utterance in small_said[:small_said.index("probe after the small flood.")]:
            if utterance != NOTIFICATION:
                self.assertRegex(utterance, r"^small \d{7}\.$")
        flood_said = [utterance for utterance in said["flood"] if utterance.startswith("flood")]
        self.assertTrue(typed_during_flood, "the flood ended before the typed key was shown")
        self.assertGreater(len(flood_sent), 100)
        # One announcement a second at most, and the last after the flood: far fewer than the
        # datagrams.
        self.assertLessEqual(len(flood_said), flood_seconds + 2)
        for utterance in flood_said:
            self.assertRegex(utterance, r"^flood \d{5} flood")
        # The flood's last text shown is spoken, after every other.
        self.assertEqual(flood_said[-1:], [f"{told}."])
        self.assertIn("Received text text.", said["Tab after the flood"])
        self.assertIn("after the flood.", said["datagram after the flood"])
        # The program announces only the two, once back. (The other window is not on the
        # accessibility bus, so Orca keeps the text box as its focus and speaks what is inserted
        # there, as its own "auto text".)
        away = said["two datagrams while another window is active, then back"]
        self.assertEqual(away.count(NOTIFICATION), 1)
        self.assertEqual(away.count("2 datagrams arrived meanwhile, the last: second while away."), 1)
        boxed = said["Connect with an empty port, a datagram during its box"]
        # The failure's message box is spoken as before.
        self.assertTrue(any("'' is not a valid integer." in utterance for utterance in boxed), boxed)
        self.assertEqual(boxed.count(NOTIFICATION), 1)
        self.assertEqual(boxed.count("1 datagram arrived meanwhile: during the box."), 1)

    @staticmethod
    def spoken_for_flood(text):
        # "flood 00012": a number takes six letters' time a digit, so four of them fit.
        return f"{' '.join([text] * 4)}\u2026, {LARGEST_DATAGRAM} characters in all"


def main():
    test_main.run(__doc__, OrcaTest, ('program', 'work_dir'))


if __name__ == "__main__":
    main()
