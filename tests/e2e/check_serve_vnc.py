#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The headless launcher, tools/serve-vnc, as a user on a machine without a display meets it:
started on a terminal, it serves the program's window over VNC on loopback behind a password
that only the terminal shows; a VNC client drives the window with the keyboard and a datagram
comes out; Ctrl+C, a closed terminal or the program's own end ends everything that the launcher
started, within seconds even when one of them takes no notice of SIGTERM."""

import ctypes
import os
import pty
import re
import select
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

import rfb

PR_SET_CHILD_SUBREAPER = 36


def read_until(fd, marker, timeout=30):
    text = b""
    while marker.encode() not in text:
        ready, _, _ = select.select([fd], [], [], timeout)
        try:
            chunk = os.read(fd, 4096) if ready else b""
        except OSError:  # The terminal's other side has gone.
            chunk = b""
        if not chunk:
            raise AssertionError(f"no '{marker}' in the launcher's output: {text.decode(errors='replace')}")
        text += chunk
    return text.decode(errors="replace")


def wait_for_exit(pid, timeout):
    """The exit status of the child pid, or None if it is still running after timeout seconds."""
    pidfd = os.pidfd_open(pid)
    try:
        ended, _, _ = select.select([pidfd], [], [], timeout)
    finally:
        os.close(pidfd)
    if not ended:
        return None
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def end_process(pid):
    """Ends the child pid however it takes SIGTERM, and never waits on it without a bound."""
    for number in (signal.SIGTERM, signal.SIGKILL):
        os.kill(pid, number)
        if wait_for_exit(pid, 10) is not None:
            return
    raise AssertionError(f"process {pid} outlived SIGKILL")


def listening_addresses(port):
    """The local addresses of TCP sockets listening on port, from /proc/net/tcp and tcp6."""
    addresses = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as lines:
            for line in list(lines)[1:]:
                local, state = line.split()[1], line.split()[3]
                address, local_port = local.split(":")
                if state == "0A" and int(local_port, 16) == port:
                    addresses.append(address)
    return addresses


def loopback(address):
    if len(address) == 8:  # IPv4, as a little-endian hex word.
        return bytes.fromhex(address)[::-1][0] == 127
    return address in ("00000000000000000000000001000000", "0000000000000000FFFF00000100007F")


def running_children():
    """Processes, other than zombies, whose parent is this test; orphans come here as well."""
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as status:
                    fields = status.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] != "Z" and int(fields[1]) == os.getpid():
                children.append(int(entry))
    return children


def window_box(client):
    """The bounding box of everything that is not the black root window, pointer corner aside."""
    xs, ys = [], []
    for y in range(0, client.height - 24):
        for x in range(0, client.width - 24):
            if client.pixel(x, y) != (0, 0, 0):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else None


def dark_pixels(client, left, top, width, height):
    return [(x, y) for y in range(top, top + height) for x in range(left, left + width)
            if sum(client.pixel(x, y)) < 3 * 128]


def write_executable(path, text):
    with open(path, "w") as script:
        script.write(text)
    os.chmod(path, 0o755)
    return path


def stuck_command(path):
    """A command that notes each SIGTERM and goes on, as x11vnc deadlocked in its handler does;
    it says so on its output once it does. Started as x11vnc, it reports a port as the real one
    does. Returns it and the file of its notes."""
    notes = path + ".notes"
    return write_executable(path, f"""#!{sys.executable}
import signal, sys
def note(*_):
    with open({notes!r}, "a") as notes:
        notes.write("SIGTERM\\n")
    print("Noted SIGTERM.", flush=True)
signal.signal(signal.SIGTERM, note)
print("Taking no notice of SIGTERM.", flush=True)
if "-flag" in sys.argv:
    with open(sys.argv[sys.argv.index("-flag") + 1], "w") as flag:
        flag.write("PORT=5999\\n")
while True:
    signal.pause()
"""), notes


# Every command that the launcher and the session it runs start, by name; a recorder of each
# one's arguments, as passed, stands first on PATH in its place.
LAUNCHER_COMMANDS = ("Xvfb", "x11vnc", "xauth", "dbus-daemon", "setsid", "setpriv", "env", "sh", "cat",
                     "mktemp", "chmod", "mkfifo", "mkdir", "od", "tr", "head", "base64", "tail", "hostname",
                     "id", "rm", "sleep")


def argument_recorders(directory, record):
    """Recorders for LAUNCHER_COMMANDS in directory: each one appends its name and arguments to
    record, a line each, and then becomes the real command, keeping its PID."""
    recorder = write_executable(os.path.join(directory, "record-arguments"), f"""#!/bin/sh
name=${{0##*/}}
printf '%s ' "$name" "$@" >>{shlex.quote(record)}
echo >>{shlex.quote(record)}
IFS=:
for folder in $PATH; do
    if [ "$folder" != {shlex.quote(directory)} ] && [ -x "$folder/$name" ]; then
        exec "$folder/$name" "$@"
    fi
done
echo "$name: not found" >&2
exit 127
""")
    for name in LAUNCHER_COMMANDS:
        os.symlink(recorder, os.path.join(directory, name))


class Launch:
    """The launcher started on a terminal of its own, once it has printed how to reach the window.
    Its standard output and error go to the terminal too, unless files are given for them."""

    # The most the launcher may take to end everything, whatever its helpers do: it gives each
    # of them a short grace after SIGTERM. Only a hang goes past it.
    deadline = 30

    def __init__(self, command, env, stdout=None, stderr=None):
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            # As from a login shell: a signal that whatever started this test ignores (a job in
            # the background of a script ignores Ctrl+C) could not be trapped by the launcher.
            for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM):
                signal.signal(number, signal.SIG_DFL)
            for path, fd in ((stdout, 1), (stderr, 2)):
                if path:
                    os.dup2(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), fd)
            os.execvpe(command[0], command, env)
        try:
            self.shown = read_until(self.terminal, "Ctrl+C")
        except BaseException:
            self.close()
            raise
        self.port = int(re.search(r"VNC at 127\.0\.0\.1:(\d+)", self.shown).group(1))
        shown_password = re.search(r"VNC password for this run: (\S+)", self.shown)
        self.password = shown_password.group(1) if shown_password else None

    def interrupt(self):
        """Ctrl+C on the launcher's terminal; returns its exit status."""
        os.write(self.terminal, b"\x03")
        return self.ended()

    def hang_up(self):
        """Closes the launcher's terminal, as when its window or SSH connection goes; returns its exit status."""
        os.close(self.terminal)
        self.terminal = None
        return self.ended()

    def ended(self):
        """The launcher's exit status, once it has ended by itself."""
        status = wait_for_exit(self.pid, self.deadline)
        if status is None:
            end_process(self.pid)
            self.pid = None
            raise AssertionError(f"the launcher was still running {self.deadline} s on")
        self.pid = None
        return status

    def rest_of_output(self):
        """What the launcher wrote on its terminal after its instructions, until the terminal closed."""
        text = b""
        while self.terminal is not None:
            ready, _, _ = select.select([self.terminal], [], [], self.deadline)
            try:
                chunk = os.read(self.terminal, 4096) if ready else b""
            except OSError:  # Every process on the terminal's side has ended.
                chunk = b""
            if not chunk:
                break
            text += chunk
        return text.decode(errors="replace")

    def close(self):
        if self.pid:
            end_process(self.pid)
            self.pid = None
        if self.terminal is not None:
            os.close(self.terminal)
            self.terminal = None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class ServeVncTest(unittest.TestCase):
    launcher = program = work_dir = command = None

    def setUp(self):
        self.tmp = tempfile.mkdtemp(dir=self.work_dir)
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        self.env["TMPDIR"] = self.tmp
        # Stand-ins, records and FIFOs of a test, outside the launcher's TMPDIR, which must end empty.
        self.scratch = tempfile.mkdtemp(dir=self.work_dir)
        self.addCleanup(shutil.rmtree, self.scratch)
        # After a failure too: what is left running would otherwise outlive the test.
        self.addCleanup(lambda: [end_process(pid) for pid in running_children()])

    def private_folder(self):
        """The launcher's own private folder in its TMPDIR (the session it runs makes another)."""
        [private] = [name for name in os.listdir(self.tmp) if name.startswith("serve-vnc.")]
        return os.path.join(self.tmp, private)

    def assertAllEnded(self):
        left_behind = running_children()
        for pid in left_behind:
            end_process(pid)
        self.assertEqual(left_behind, [], "processes left behind")
        self.assertEqual(os.listdir(self.tmp), [], "private files left behind")

    def test_window_served_on_loopback_and_driven_from_a_vnc_client(self):
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 0))
        receiver.settimeout(30)

        # There is no display here, so the launcher has to serve the window over VNC by itself.
        command = self.command or [self.launcher, self.program]
        with Launch(command, self.env) as launch, receiver:
            shown, port, password = launch.shown, launch.port, launch.password
            self.assertIn(f"ssh -N -L {port}:127.0.0.1:{port} ", shown)

            addresses = listening_addresses(port)
            self.assertTrue(addresses)
            self.assertTrue(all(loopback(address) for address in addresses), addresses)

            # The private files: the owner's only, and the X display takes only cookie holders.
            private = self.private_folder()
            self.assertEqual(stat.S_IMODE(os.stat(private).st_mode), 0o700)
            for name in os.listdir(private):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(private, name)).st_mode) & 0o077, 0, name)
            authority = os.path.join(private, "Xauthority")
            display = subprocess.run(["xauth", "-f", authority, "list"], capture_output=True, text=True,
                                     check=True).stdout.split()[0]
            display = ":" + display.rsplit(":", 1)[1]
            bare = dict(self.env, HOME=self.tmp)
            self.assertNotEqual(subprocess.run(["xdpyinfo", "-display", display], env=bare,
                                               capture_output=True).returncode, 0, "X display open to anyone")
            self.assertEqual(subprocess.run(["xdpyinfo", "-display", display], env=dict(bare, XAUTHORITY=authority),
                                            capture_output=True).returncode, 0)

            with self.assertRaises(rfb.AuthenticationFailed):
                rfb.RfbClient("127.0.0.1", port, "wrong!!!").close()  # Never made: no "!" in the alphabet.

            with rfb.RfbClient("127.0.0.1", port, password) as client:
                self.assertEqual((client.width, client.height), (800, 600))
                # The server draws the pointer into the screen; keep it in a corner, out of the way.
                corner = (client.width - 1, client.height - 1)
                client.move(*corner)
                client.update()
                box = window_box(client)
                while box is None or box[2:] != (322, 164):  # The window maps after the server starts.
                    client.update(incremental=True)
                    box = window_box(client)
                left, top = box[:2]
                self.assertEqual(dark_pixels(client, left + 42, top + 106, 117, 17), [])  # Edit1 starts blank.

                message = "Sent over VNC, 1 2 3"
                client.click(left + 100, top + 114)  # Into Edit1.
                client.type("127.0.0.1")
                client.key(rfb.KEY_TAB)
                client.type(str(receiver.getsockname()[1]))
                client.key(rfb.KEY_TAB)
                client.key(rfb.KEY_TAB)
                # Tabbing in selects the field's text, but not when the window is activated in
                # between (seen once under load); Ctrl+A makes the typing replace it either way.
                client.key(rfb.KEY_CONTROL, down=True)
                client.type("a")
                client.key(rfb.KEY_CONTROL, down=False)
                client.type(message)
                client.key(rfb.KEY_SHIFT, down=True)
                client.key(rfb.KEY_LEFT_TAB)
                client.key(rfb.KEY_SHIFT, down=False)
                client.key(rfb.KEY_SPACE)
                self.assertEqual(receiver.recv(65536), message.encode())
                client.move(*corner)

                # The viewer sees what was typed: the host field is no longer blank. Whole frames,
                # with a deadline: an incremental request is answered only once something changes,
                # so one change that the server missed once left this waiting for ever.
                deadline = time.monotonic() + 60
                client.update()
                while not dark_pixels(client, left + 42, top + 106, 117, 17):
                    self.assertLess(time.monotonic(), deadline, "the typed host never showed over VNC")
                    client.update()
                client.save_png(os.path.join(self.work_dir, "over-vnc.png"))

            self.assertEqual(launch.interrupt(), 128 + signal.SIGINT)
            self.assertEqual(listening_addresses(port), [])
            self.assertAllEnded()

    def test_first_key_reaches_the_window_before_any_click(self):
        receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        receiver.bind(("127.0.0.1", 0))
        receiver.settimeout(30)
        with Launch(self.command or [self.launcher, self.program], self.env) as launch, receiver:
            with rfb.RfbClient("127.0.0.1", launch.port, launch.password) as client:
                client.move(client.width - 1, client.height - 1)
                client.update()
                box = window_box(client)
                while box is None or box[2:] != (322, 164):
                    client.update(incremental=True)
                    box = window_box(client)
                # The keyboard alone, from the text box where the focus starts: the very first
                # key is Tab, to the host field.
                client.key(rfb.KEY_TAB)
                client.type("127.0.0.1")
                client.key(rfb.KEY_TAB)
                client.type(str(receiver.getsockname()[1]))
                client.key(rfb.KEY_TAB)
                client.key(rfb.KEY_SPACE)
                self.assertEqual(receiver.recv(65536), b"Edit3")
            self.assertEqual(launch.interrupt(), 128 + signal.SIGINT)
            self.assertAllEnded()

    def test_ends_in_a_few_seconds_whatever_a_helper_does(self):
        def ctrl_c(launch, _):
            return launch.interrupt(), 128 + signal.SIGINT

        def hang_up(launch, _):
            return launch.hang_up(), 128 + signal.SIGHUP

        def ctrl_c_twice(launch, _):
            # The second one comes while the launcher waits for the program to end.
            os.write(launch.terminal, b"\x03")
            read_until(launch.terminal, "Noted SIGTERM")
            return launch.interrupt(), 128 + signal.SIGINT

        def window_closes(launch, window):
            with open(window, "w"):
                pass  # The program, cat, reads to the end and exits.
            return launch.ended(), 0

        for ending, stuck_one in ((ctrl_c, "x11vnc"), (hang_up, "x11vnc"), (window_closes, "x11vnc"),
                                  (ctrl_c, "the program"), (hang_up, "the program"),
                                  (ctrl_c_twice, "the program")):
            with self.subTest(ending=ending.__name__, stuck=stuck_one):
                case = tempfile.mkdtemp(dir=self.scratch)
                window = os.path.join(case, "window")
                os.mkfifo(window)
                env = dict(self.env)
                if stuck_one == "x11vnc":
                    _, notes = stuck_command(os.path.join(case, "x11vnc"))
                    env["PATH"] = case + os.pathsep + env["PATH"]
                    program = ["cat", window]
                else:
                    stuck_program, notes = stuck_command(os.path.join(case, "program"))
                    program = [stuck_program]
                with Launch([self.launcher, "--headless", *program], env) as launch:
                    if stuck_one == "the program" and "Taking no notice" not in launch.shown:
                        read_until(launch.terminal, "Taking no notice")
                    status, expected = ending(launch, window)
                    self.assertEqual(status, expected)
                    if launch.terminal is not None:
                        self.assertIn(f"{stuck_one} did not end within", launch.rest_of_output())
                # Asked to end first, then killed.
                with open(notes) as noted:
                    self.assertEqual(noted.read(), "SIGTERM\n")
                self.assertAllEnded()

    def test_password_shown_on_the_terminal_alone(self):
        # A terminal, with both outputs sent to files: the password must still reach the terminal
        # alone, and no file, log or command line.
        recorders = tempfile.mkdtemp(dir=self.scratch)
        record = os.path.join(self.scratch, "arguments")
        argument_recorders(recorders, record)
        stdout, stderr = os.path.join(self.scratch, "stdout"), os.path.join(self.scratch, "stderr")
        env = dict(self.env, PATH=recorders + os.pathsep + self.env["PATH"])
        with Launch([self.launcher, "--headless", self.program], env, stdout, stderr) as launch:
            self.assertIsNotNone(launch.password, f"no password on the terminal: {launch.shown}")
            with rfb.RfbClient("127.0.0.1", launch.port, launch.password) as client:
                self.assertEqual((client.width, client.height), (800, 600))
            private = self.private_folder()
            for name in os.listdir(private):
                if name != "vnc-password" and stat.S_ISREG(os.stat(os.path.join(private, name)).st_mode):
                    with open(os.path.join(private, name), errors="replace") as log:
                        self.assertNotIn(launch.password, log.read(), name)
            self.assertEqual(launch.interrupt(), 128 + signal.SIGINT)
        for path in (stdout, stderr):
            with open(path, errors="replace") as output:
                self.assertNotIn(launch.password, output.read(), os.path.basename(path))
        with open(record) as recorded:
            commands = recorded.read().splitlines()
        self.assertTrue([line for line in commands if line.startswith("x11vnc ")], commands)
        self.assertEqual([line for line in commands if launch.password in line], [], "password on a command line")
        self.assertAllEnded()

    def test_two_viewers_watch_at_once(self):
        with Launch([self.launcher, self.program], self.env) as launch:
            shown, port, password = launch.shown, launch.port, launch.password
            self.assertIn(f"127.0.0.1::{port} (display 127.0.0.1:{port - 5900})", shown)

            with rfb.RfbClient("127.0.0.1", port, password) as first, \
                    rfb.RfbClient("127.0.0.1", port, password) as second:
                # The server draws the pointer into the screen; keep it in a corner, out of the way.
                first.move(first.width - 1, first.height - 1)
                # Each viewer gets whole frames while the other one stays connected.
                for client in (first, second, first):
                    client.update()
                    while window_box(client) is None or window_box(client)[2:] != (322, 164):
                        client.update(incremental=True)
            # Both have left; a viewer that comes back is let in again.
            with rfb.RfbClient("127.0.0.1", port, password) as again:
                again.update()
                self.assertEqual((again.width, again.height), (800, 600))

            self.assertEqual(launch.interrupt(), 128 + signal.SIGINT)
            self.assertAllEnded()

    def test_program_ending_ends_everything(self):
        for program, status in ((["xdpyinfo"], 0), (["sh", "-c", "exit 3"], 3)):
            with self.subTest(program=program):
                # No terminal: the password is shown nowhere, and its file's place is.
                ended = subprocess.run([self.launcher, "--headless", *program], env=self.env,
                                       capture_output=True, text=True, timeout=60, start_new_session=True)
                self.assertEqual(ended.returncode, status, ended.stderr)
                self.assertIn("No terminal to show the VNC password on", ended.stderr)
                self.assertNotIn("password for this run", ended.stdout + ended.stderr)
                if program == ["xdpyinfo"]:
                    self.assertRegex(ended.stdout, r"name of display:\s+:\d+")
                self.assertAllEnded()

    def test_helper_that_fails_to_start_ends_the_run_at_once_with_its_log(self):
        # Each helper waits for a line from its helper for 30 s at most; a helper that ends without
        # it must end the run well before that, with what the helper said.
        for stand_in, shown in (("dbus-daemon", "the virtual display did not start"),
                                ("x11vnc", "x11vnc did not start")):
            with self.subTest(failing=stand_in):
                stand_ins = tempfile.mkdtemp(dir=self.scratch)
                write_executable(os.path.join(stand_ins, stand_in),
                                 f"#!/bin/sh\necho 'stand-in {stand_in}: cannot start' >&2\nexit 1\n")
                env = dict(self.env, PATH=stand_ins + os.pathsep + self.env["PATH"])
                ended = subprocess.run([self.launcher, "--headless", "xdpyinfo"], env=env, capture_output=True,
                                       text=True, timeout=20, start_new_session=True)
                self.assertEqual(ended.returncode, 1, ended.stderr)
                self.assertIn(shown, ended.stderr)
                self.assertIn(f"stand-in {stand_in}: cannot start", ended.stderr)
                self.assertAllEnded()

    def test_with_a_display_it_just_runs_the_program(self):
        ran = subprocess.run([self.launcher, "sh", "-c", 'echo "$DISPLAY"'], env=dict(self.env, DISPLAY=":42"),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr), (0, ":42\n", ""))
        self.assertAllEnded()


def prepare(case):
    case.command = shlex.split(case.command) if case.command else None
    os.makedirs(case.work_dir, exist_ok=True)
    # Whatever the launcher leaves running comes to this process, where the tests look for it.
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def main():
    test_main.run(__doc__, ServeVncTest, ('launcher', 'program', 'work_dir'), options=('command',), prepare=prepare)


if __name__ == "__main__":
    main()
