#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program on a Wayland desktop: Weston's headless compositor, Qt's Wayland plugin and no X
server at all, inside the test's private network namespace, with a runtime folder, a home and a
session bus of its own (run me through tests/netns-run and tests/session-run --wayland). The
headless compositor has no input devices, so the window is read and driven through the
accessibility bus, as a screen reader does it; the program is ended the way a Wayland session
ends it at logout, with SIGTERM, and must exit with status 0."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import warnings

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

import session

TIMEOUT = 30
# Inside the test's network namespace this address stands for the machine's local address.
LOCAL_ADDRESS = "10.77.0.1"
LISTENING_PORT = 9000


def bound_udp_sockets():
    """The local addresses of the UDP sockets in this namespace, e.g. "10.77.0.1:9000"."""
    with open("/proc/net/udp") as table:
        rows = [line.split()[1] for line in list(table)[1:]]
    addresses = []
    for row in rows:
        address, port = row.split(":")
        addresses.append(f"{socket.inet_ntoa(bytes.fromhex(address)[::-1])}:{int(port, 16)}")
    return addresses


class AccessibilityBus:
    """The session's accessibility bus, switched on as a screen reader switches it on."""

    def __init__(self):
        from gi.repository import Gio, GLib
        import pyatspi
        self.GLib, self.pyatspi = GLib, pyatspi
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                          None, Gio.DBusCallFlags.NONE, TIMEOUT * 1000, None)

    def wait_for(self, condition, events):
        """condition()'s first true value: asked now, and again on each of the named AT-SPI events,
        until TIMEOUT seconds have passed (then None)."""
        registry = self.pyatspi.Registry
        found = []
        waiting = False

        def check(event=None):
            if not found:
                value = condition()
                if value:
                    found.append(value)
                    if waiting:
                        registry.stop()

        # Listening first, so that nothing that happens while condition() is asked goes unseen.
        registry.registerEventListener(check, *events)
        try:
            check()
            if not found:
                timer = self.GLib.timeout_add_seconds(TIMEOUT, lambda: registry.stop() or False)
                waiting = True
                registry.start(gil=False)
                if not found:
                    return None
                self.GLib.source_remove(timer)
            return found[0]
        finally:
            registry.deregisterEventListener(check, *events)

    def application(self, name):
        for application in self.pyatspi.Registry.getDesktop(0):
            if application is not None and application.name == name:
                return application
        return None


def named(root, name):
    """The descendant of root that is called name, or None."""
    import pyatspi
    return pyatspi.findDescendant(root, lambda node: node.name == name, True) if root else None


class WaylandTest(unittest.TestCase):
    program = work_dir = None

    @classmethod
    def setUpClass(cls):
        session.require_private_session(wayland=True)
        cls.bus = AccessibilityBus()
        # A home of the program's own, so that nothing it writes lands in the user's.
        cls.home = tempfile.mkdtemp(dir=cls.work_dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "XAUTHORITY")}
        environment.update(QT_QPA_PLATFORM="wayland", HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                           XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                           XDG_DATA_HOME=os.path.join(self.home, ".local"))
        if "ASAN_OPTIONS" in environment:
            # The fast unwinder stops at the first frame in Wayland's and Mesa's libraries, which
            # keep no frame pointers, short of the frames that the leak suppressions name.
            environment["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        self.running = subprocess.Popen([self.program], env=environment, stderr=subprocess.PIPE,
                                        preexec_fn=session.end_with_test)
        # The window's controls are there once its constructor, which also starts listening, is done.
        window = self.bus.wait_for(lambda: named(self.bus.application("datagram-window"), "Message"),
                                   ["object:children-changed"])
        self.assertIsNotNone(window, "the window did not appear on the accessibility bus")
        self.window = self.bus.application("datagram-window")

    def tearDown(self):
        if self.running.poll() is None:
            self.running.kill()
            self.running.wait(TIMEOUT)
        self.running.stderr.close()

    def control(self, name):
        found = named(self.window, name)
        self.assertIsNotNone(found, f"no control named {name}")
        return found

    def end_session_expecting_exit_zero(self):
        self.running.send_signal(signal.SIGTERM)
        errors = self.running.stderr.read().decode(errors="replace")
        self.assertEqual(self.running.wait(TIMEOUT), 0, errors)
        self.assertNotIn("Wayland connection broke", errors)

    def test_received_datagram_is_shown(self):
        self.assertIn(f"{LOCAL_ADDRESS}:{LISTENING_PORT}", bound_udp_sockets())
        text_box = self.control("Received text").queryText()
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.sendto(b"First line from the peer\r\nsecond line", (LOCAL_ADDRESS, LISTENING_PORT))
        sender.close()

        expected = "First line from the peer\nsecond line"
        shown = self.bus.wait_for(lambda: text_box.getText(0, -1) == expected and expected,
                                  ["object:text-changed"])
        self.assertEqual(shown, expected, f"the text box shows {text_box.getText(0, -1)!r}")
        self.end_session_expecting_exit_zero()

    def test_connect_sends_the_message_typed(self):
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 0))
        receiver.settimeout(TIMEOUT)
        try:
            message = "Sent on Wayland, 1 2 3"
            for name, text in (("Host", "127.0.0.1"), ("Port", str(receiver.getsockname()[1])),
                               ("Message", message)):
                field = self.control(name)
                self.assertTrue(field.queryEditableText().setTextContents(text))
                self.assertEqual(field.queryText().getText(0, -1), text)
            button = self.control("Connect").queryAction()
            actions = [button.getName(i) for i in range(button.nActions)]
            self.assertIn("Press", actions)
            self.assertTrue(button.doAction(actions.index("Press")))
            self.assertEqual(receiver.recv(65536), message.encode())
        finally:
            receiver.close()
        self.end_session_expecting_exit_zero()


def prepare(case):
    # pyatspi calls parts of the Atspi library that are deprecated; that is not this test's concern.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
    warnings.filterwarnings("ignore", category=ImportWarning)
    os.makedirs(case.work_dir, exist_ok=True)


def main():
    test_main.run(__doc__, WaylandTest, ('program', 'work_dir'), prepare=prepare)


if __name__ == "__main__":
    main()
