# SPDX-License-Identifier: MIT
"""A virtual X display and a private session bus for tests, and waiting for a window to appear."""

import os
import select
import subprocess


class VirtualDisplay:
    """Xvfb on the first free display number, ended by its PID when the block ends."""

    def __init__(self, size="1024x768x24"):
        self.size = size
        self.process = None
        self.name = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", self.size],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            # Xvfb writes the display number once it accepts clients, and nothing if it fails.
            number = b""
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], 30)
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        except BaseException:
            self.__exit__(None, None, None)
            raise
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)


class SessionBus:
    """A private D-Bus session bus, ended by its PID when the block ends, so that libdbus never
    launches one of its own (which writes under the home folder and outlives the program)."""

    def __init__(self):
        self.process = None
        self.address = None

    def __enter__(self):
        # An abstract socket leaves no file behind, however the daemon ends.
        address = f"unix:abstract=datagram-window-test-{os.getpid()}"
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                         "--address=" + address],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        self.address = self.process.stdout.readline().strip() if ready else ""
        if not self.address:
            self.__exit__(None, None, None)
            raise RuntimeError("the session bus did not start")
        return self

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        if self.process:
            self.process.stdout.close()


def wait_for_window(display, title, timeout=30, env=None):
    """The X id of the first window titled exactly title, once it is mapped."""
    environment = dict(env or os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"],
                           env=environment, capture_output=True, text=True, timeout=timeout)
    if found.returncode != 0 or not found.stdout.split():
        raise RuntimeError(f"no window '{title}' on {display}: {found.stderr.strip()}")
    return int(found.stdout.split()[0])
