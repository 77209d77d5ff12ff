#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tests/session-run, as the tests, the benchmarks and the scripts use it: the command gets a
private X server of the size asked for (or one that takes only holders of a cookie) and a private
session bus, and its exit status is the run's; an X server that fails to start is started once
more, and a second failure shows the server's own message; when the command ends, or the run is
ended by a signal, nothing that the run started is left, not even a service that the bus
activated, that left its parent and that ignores SIGTERM; and its private folder is gone."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

TIMEOUT = 60

# A D-Bus service that leaves its parent (so that it is nobody's child but init's, or a
# subreaper's), ignores SIGTERM and stays when the bus goes away; it notes its process id.
STUBBORN_SERVICE = """#!/usr/bin/python3
import os, signal, sys
if os.fork():
    sys.exit(0)
signal.signal(signal.SIGTERM, signal.SIG_IGN)
signal.signal(signal.SIGHUP, signal.SIG_IGN)
with open(os.environ["STUBBORN_PID_FILE"], "w") as note:
    note.write(str(os.getpid()))
from gi.repository import Gio, GLib
Gio.bus_own_name(Gio.BusType.SESSION, "org.datagramwindow.Stubborn", Gio.BusNameOwnerFlags.NONE,
                 None, None, None)
GLib.MainLoop().run()
"""

# An X server that fails its first FAILURES starts with the message that Xvfb gives when its
# keymap cannot be compiled, and is the real one after that.
FLAKY_X_SERVER = """#!/bin/sh
starts=$(cat "$FLAKY_COUNT" 2>/dev/null || echo 0)
echo $((starts + 1)) >"$FLAKY_COUNT"
if [ "$starts" -lt "$FLAKY_FAILURES" ]; then
    echo "XKB: Failed to compile keymap, start $((starts + 1))" >&2
    exit 1
fi
exec /usr/bin/Xvfb "$@"
"""


def descendants(pid):
    """The processes below pid, as the process table shows them now."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rpartition(")")[2].split()[1])
            except (FileNotFoundError, ProcessLookupError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, queue = [], list(children.get(pid, []))
    while queue:
        child = queue.pop()
        found.append(child)
        queue.extend(children.get(child, []))
    return found


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except FileNotFoundError:
        return None


def end_run(run):
    """Kills a run of the script that is still going, and closes its pipes."""
    if run.poll() is None:
        run.kill()
        run.wait(TIMEOUT)
    run.stdout.close()
    run.stderr.close()


def alive(pid):
    """Whether the process is there and not merely waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0] not in ("Z", "X")
    except FileNotFoundError:
        return False


class SessionRunTest(unittest.TestCase):
    script = None

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        # session-run's own private folder goes here, so that the test can see it go.
        self.temporary = os.path.join(self.work.name, "tmp")
        os.mkdir(self.temporary)
        self.environment = dict(os.environ, TMPDIR=self.temporary)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
            self.environment.pop(name, None)

    def run_session(self, *arguments, options=(), **keywords):
        return subprocess.run([self.script, *options, *arguments], env=self.environment, capture_output=True,
                              text=True, timeout=TIMEOUT, **keywords)

    def assert_nothing_left(self):
        self.assertEqual(os.listdir(self.temporary), [], "the private folder is left behind")

    def test_run_sees_no_process_outside_its_namespace(self):
        """tests/netns-run, which every test runs in, gives the run a PID namespace of its own: its
        init is PID 1, and a process outside it can be neither seen nor signalled."""
        with open("/proc/1/cmdline", "rb") as cmdline:
            # python3 -c INIT tests/netns-run COMMAND...
            self.assertTrue(cmdline.read().split(b"\0")[3].endswith(b"/netns-run"))
        done = self.run_session("sh", "-c", "kill -0 1 && ls /proc | grep -c '^[0-9]'")
        self.assertEqual(done.returncode, 0, done.stderr)
        # This test, session-run, its X server, bus and shell; nothing of the machine's.
        self.assertLess(int(done.stdout), 20, done.stdout)

    def test_command_gets_display_and_bus_and_its_status_is_the_runs(self):
        shell = textwrap.dedent("""\
            xdpyinfo | sed -n 's/^ *dimensions: *\\([0-9x]*\\) pixels.*/screen \\1/p'
            dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \\
                org.freedesktop.DBus.GetId >/dev/null && echo bus
            stat -c 'runtime %a' "$XDG_RUNTIME_DIR"
            echo "platform ${QT_QPA_PLATFORM:-unset}"
            echo "$XDG_RUNTIME_DIR"
            exit 7""")
        self.environment["QT_QPA_PLATFORM"] = "the caller's"
        # A Unix socket's path has at most 107 bytes: a TMPDIR of 100 leaves no room for a socket.
        deep = os.path.join(self.temporary, "d" * (100 - len(self.temporary) - 1))
        os.mkdir(deep)
        for temporary in (self.temporary, deep):
            for options in (["--screen", "640x480x24"], ["--wayland"]):
                with self.subTest(tmpdir_length=len(temporary), options=options):
                    self.environment["TMPDIR"] = temporary
                    done = self.run_session("sh", "-c", shell, options=options)
                    self.assertEqual(done.returncode, 7, done.stderr)
                    screen = ["screen 640x480"] if "--screen" in options else []
                    self.assertEqual(done.stdout.split("\n")[:4 if screen else 3],
                                     [*screen, "bus", "runtime 700", "platform the caller's"], done.stderr)
                    runtime = done.stdout.split("\n")[4 if screen else 3]
                    self.assertFalse(os.path.exists(runtime), "the runtime folder is left behind")
                    self.assertEqual(os.listdir(temporary), [] if temporary == deep else [os.path.basename(deep)],
                                     "the private folder is left behind")

    def test_with_auth_only_holders_of_the_cookie_are_let_in(self):
        cookie = os.urandom(16).hex()
        server_file = os.path.join(self.work.name, "server-auth")
        client_file = os.path.join(self.work.name, "client-auth")
        for path in (server_file, client_file):
            open(path, "w").close()
        subprocess.run(["xauth", "-q", "-f", server_file, "source", "-"], input=f"add :0 . {cookie}\n",
                       text=True, check=True, timeout=TIMEOUT)
        shell = textwrap.dedent(f"""\
            XAUTHORITY=/dev/null xprop -root >/dev/null 2>&1 && echo stranger let in
            echo "add $DISPLAY . {cookie}" | xauth -q -f {client_file} source -
            XAUTHORITY={client_file} xprop -root >/dev/null && echo holder let in""")
        done = self.run_session("sh", "-c", shell, options=["--auth", server_file])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), ["holder let in"], done.stderr)

    def flaky_x_server(self, failures):
        stubs = os.path.join(self.work.name, "stubs")
        os.mkdir(stubs)
        path = os.path.join(stubs, "Xvfb")
        with open(path, "w") as stub:
            stub.write(FLAKY_X_SERVER)
        os.chmod(path, 0o755)
        count = os.path.join(self.work.name, "starts")
        self.environment.update(PATH=stubs + os.pathsep + self.environment["PATH"], FLAKY_COUNT=count,
                                FLAKY_FAILURES=str(failures))
        return count

    def test_x_server_that_fails_once_is_started_again(self):
        starts = self.flaky_x_server(failures=1)
        done = self.run_session("sh", "-c", "xprop -root >/dev/null && echo reached")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "reached\n")
        with open(starts) as count:
            self.assertEqual(count.read().strip(), "2")
        self.assert_nothing_left()

    def test_x_server_that_fails_twice_fails_the_run_with_its_message(self):
        starts = self.flaky_x_server(failures=2)
        done = self.run_session("sh", "-c", "echo the command ran")
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "")
        self.assertIn("XKB: Failed to compile keymap, start 2", done.stderr)
        with open(starts) as count:
            self.assertEqual(count.read().strip(), "2")
        self.assert_nothing_left()

    def stubborn_service(self):
        """Makes the bus able to activate the stubborn service; returns the file of its pid."""
        data = os.path.join(self.work.name, "data")
        services = os.path.join(data, "dbus-1", "services")
        os.makedirs(services)
        program = os.path.join(self.work.name, "stubborn")
        with open(program, "w") as service:
            service.write(STUBBORN_SERVICE)
        os.chmod(program, 0o755)
        with open(os.path.join(services, "org.datagramwindow.Stubborn.service"), "w") as entry:
            entry.write(f"[D-BUS Service]\nName=org.datagramwindow.Stubborn\nExec={program}\n")
        pid_file = os.path.join(self.work.name, "stubborn.pid")
        self.environment.update(XDG_DATA_DIRS=data + os.pathsep + self.environment.get("XDG_DATA_DIRS", "/usr/share"),
                                STUBBORN_PID_FILE=pid_file)
        return pid_file

    ACTIVATE = ("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                "org.freedesktop.DBus.StartServiceByName string:org.datagramwindow.Stubborn uint32:0 >/dev/null")

    def stubborn_pid(self, pid_file):
        with open(pid_file) as note:
            pid = int(note.read())
        self.addCleanup(lambda: alive(pid) and os.kill(pid, signal.SIGKILL))
        return pid

    def test_what_the_bus_activated_is_ended_with_the_run(self):
        pid_file = self.stubborn_service()
        done = self.run_session("sh", "-c", self.ACTIVATE)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(alive(self.stubborn_pid(pid_file)), "the activated service outlived the run")
        self.assert_nothing_left()

    def test_killed_run_takes_its_display_and_bus_with_it(self):
        """A run killed outright, with no chance to clean up, still takes its X server and its bus
        with it: each dies with the run's own process."""
        run = subprocess.Popen([self.script, "sh", "-c", f'echo "$XDG_RUNTIME_DIR" && exec sleep {TIMEOUT}'],
                               env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        started = []
        try:
            runtime = run.stdout.readline().strip()
            self.addCleanup(shutil.rmtree, runtime, True)
            started = descendants(run.pid)
            helpers = {pid: name for pid in started if (name := command_name(pid)) in ("Xvfb", "dbus-daemon")}
            self.assertEqual(sorted(helpers.values()), ["Xvfb", "dbus-daemon"])
            # A process's descriptor becomes readable once the process has ended, whoever reaps it.
            handles = {pid: os.pidfd_open(pid) for pid in helpers}
            run.kill()
            run.wait(TIMEOUT)
            for pid, handle in handles.items():
                ended, _, _ = select.select([handle], [], [], TIMEOUT)
                os.close(handle)
                self.assertTrue(ended, f"{helpers[pid]} outlived the killed run")
        finally:
            end_run(run)
            # The command, which is the run's to end, and it was given no chance to.
            for pid in started:
                if alive(pid):
                    os.kill(pid, signal.SIGKILL)

    def test_run_ended_by_a_signal_ends_everything(self):
        pid_file = self.stubborn_service()
        # The command says when the service is up, and waits.
        shell = f"{self.ACTIVATE} && echo ready && exec sleep {TIMEOUT}"
        run = subprocess.Popen([self.script, "sh", "-c", shell], env=self.environment, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(run.stdout.readline(), "ready\n")
            service = self.stubborn_pid(pid_file)
            # The X server, the bus, the command and the service, which the run adopted.
            started = descendants(run.pid)
            self.assertIn(service, started)
            self.assertGreaterEqual(len(started), 4)
            run.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait(TIMEOUT), 128 + signal.SIGTERM, run.stderr.read())
        finally:
            end_run(run)
        self.assertEqual([pid for pid in started if alive(pid)], [], "processes that outlived the run")
        self.assert_nothing_left()


def main():
    test_main.run(__doc__, SessionRunTest, ('script',))


if __name__ == "__main__":
    main()
