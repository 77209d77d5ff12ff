# SPDX-License-Identifier: MIT
"""What the end-to-end tests share once tests/session-run has given them a private X server (or
Wayland compositor) and session bus: checking that they run in one, tying the programs they start
to the test, and waiting for a window to appear."""

import ctypes
import os
import signal
import subprocess

PR_SET_PDEATHSIG = 1


def require_private_session(wayland=False):
    """Fails unless the test runs inside tests/netns-run and tests/session-run."""
    needed = ["WAYLAND_DISPLAY" if wayland else "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"]
    if os.environ.get("DATAGRAM_WINDOW_NETNS") != "inside" or not all(os.environ.get(name) for name in needed):
        raise RuntimeError("run me through tests/netns-run and tests/session-run" + (" --wayland" if wayland else ""))


def end_with_test():
    """In a child before it starts (preexec_fn): killed when the test process ends, even on a
    ctest timeout."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def wait_for_window(title, timeout=30, env=None):
    """The X id of the first window titled exactly title, once it is mapped."""
    environment = env or os.environ
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"],
                           env=environment, capture_output=True, text=True, timeout=timeout)
    if found.returncode != 0 or not found.stdout.split():
        raise RuntimeError(f"no window '{title}' on {environment.get('DISPLAY')}: {found.stderr.strip()}")
    return int(found.stdout.split()[0])
