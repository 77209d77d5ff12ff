#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tools/install-deps against a stub dpkg-query that reports the packages it is told are missing,
and a stub apt-get (and sudo) that only records how it was called: apt is asked for exactly the
missing packages of the named groups, never for installed ones, and not at all when none is
missing."""

import os
import subprocess
import sys
import tempfile
import unittest

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

DPKG_QUERY = """#!/bin/sh
# Every package named is installed, except those in STUB_MISSING.
status=0
for argument in "$@"; do
    case "$argument" in
        -*) continue ;;
    esac
    case " $STUB_MISSING " in
        *" $argument "*) echo "dpkg-query: no packages found matching $argument" >&2; status=1 ;;
        *) echo "$argument ii " ;;
    esac
done
exit $status
"""
RECORDER = """#!/bin/sh
echo "$(basename "$0") $*" >>"$STUB_LOG"
"""
# As RECORDER, but while the file STUB_LOCK_HELD_FOR holds a number above 0 (the calls still to
# refuse), a call of the command STUB_LOCK_HELD_ON (update or install) fails as apt does when
# another apt holds its lock.
APT_GET = """#!/bin/sh
echo "$(basename "$0") $*" >>"$STUB_LOG"
if [ -n "$STUB_LOCK_HELD_FOR" ] && [ "$1" = "$STUB_LOCK_HELD_ON" ] && [ "$(cat "$STUB_LOCK_HELD_FOR")" -gt 0 ]; then
    echo $(($(cat "$STUB_LOCK_HELD_FOR") - 1)) >"$STUB_LOCK_HELD_FOR"
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
fi
"""
SUDO = """#!/bin/sh
echo "sudo $*" >>"$STUB_LOG"
exec "$@"
"""

# Packages that only the tests, fuzzing, benchmarks and packaging need.
NOT_FOR_RUNNING = ["xdotool", "weston", "python3-pyatspi", "orca", "clang-14", "libclang-rt-14-dev", "strace",
                   "libxdamage-dev", "appstream", "dpkg-dev", "imagemagick"]


INSTALL = ["apt-get", "install", "-y", "--no-install-recommends", "--no-upgrade"]


class InstallDepsTest(unittest.TestCase):
    script = None

    def setUp(self):
        self.stubs = tempfile.TemporaryDirectory()
        for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("sudo", SUDO),
                           ("sleep", RECORDER)):
            path = os.path.join(self.stubs.name, name)
            with open(path, "w") as stub:
                stub.write(text)
            os.chmod(path, 0o755)
        self.log = os.path.join(self.stubs.name, "calls")

    def tearDown(self):
        self.stubs.cleanup()

    def install(self, groups, missing, ci=False):
        """Runs the script; returns its exit status and the apt-get calls, without sudo's."""
        return self.run_script(groups, missing, ci)[:2]

    def run_script(self, groups, missing, ci=False, lock_held_for=0, lock_held_on="update"):
        """As install, and the script's standard error and the pauses it made (the stub sleep's
        calls) as well. The first lock_held_for calls of apt-get lock_held_on fail for want of
        the lock."""
        environment = {"PATH": f"{self.stubs.name}:/usr/bin:/bin", "STUB_LOG": self.log,
                       "STUB_MISSING": " ".join(missing)}
        if ci:
            environment["CI"] = "true"
        if lock_held_for:
            environment["STUB_LOCK_HELD_ON"] = lock_held_on
            environment["STUB_LOCK_HELD_FOR"] = os.path.join(self.stubs.name, "lock-held-for")
            with open(environment["STUB_LOCK_HELD_FOR"], "w") as held:
                held.write(f"{lock_held_for}\n")
        ran = subprocess.run([self.script, *groups], env=environment, capture_output=True, text=True, timeout=60)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as log:
                calls = [line.split() for line in log]
        apt_calls = [call for call in calls if call[0] == "apt-get"]
        pauses = [call for call in calls if call[0] == "sleep"]
        return ran.returncode, apt_calls, ran.stderr, pauses

    def test_asks_apt_for_the_missing_packages_only(self):
        cases = [
            # groups, missing, CI, the apt-get calls expected
            ([], [], False, []),
            ([], [], True, []),
            (["run", "test", "package"], [], False, []),
            (["run", "test", "package"], ["xdotool"], False, [["apt-get", "update"], INSTALL + ["xdotool"]]),
            ([], ["qt6-base-dev"], True, [["apt-get", "update"], INSTALL + ["qt6-base-dev"]]),
            (["fuzz", "bench"], ["clang-14", "strace"], True,
             [["apt-get", "update"], INSTALL + ["clang-14", "strace"]]),
            # Named by two groups, asked for once.
            (["test", "screenshot"], ["xdotool"], False, [["apt-get", "update"], INSTALL + ["xdotool"]]),
            # Missing, but not in the group asked for.
            (["run"], ["xdotool", "clang-14"], False, []),
        ]
        for groups, missing, ci, expected in cases:
            with self.subTest(groups=groups, missing=missing, ci=ci):
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.assertEqual(self.install(groups, missing, ci), (0, expected))

    def test_running_needs_no_test_tools(self):
        self.assertEqual(self.install([], NOT_FOR_RUNNING + ["cmake"]),
                         (0, [["apt-get", "update"], INSTALL + ["cmake"]]))

    def test_held_lock_is_waited_for(self):
        cases = [
            # the apt-get command refused, how many times, the apt-get calls expected
            ("update", 1, [["apt-get", "update"], ["apt-get", "update"], INSTALL + ["cmake"]]),
            ("update", 3, [["apt-get", "update"]] * 4 + [INSTALL + ["cmake"]]),
            # Taken by another apt between the lists' update and the install.
            ("install", 2, [["apt-get", "update"]] + [INSTALL + ["cmake"]] * 3),
        ]
        for held_on, held_for, expected in cases:
            with self.subTest(held_on=held_on, held_for=held_for):
                if os.path.exists(self.log):
                    os.remove(self.log)
                status, calls, errors, pauses = self.run_script([], ["cmake"], lock_held_for=held_for,
                                                                lock_held_on=held_on)
                self.assertEqual((status, calls), (0, expected))
                self.assertEqual(len(pauses), held_for)
                self.assertEqual(errors.count("waiting for it"), 1, errors)
                self.assertNotIn("Could not get lock", errors)

    def test_lock_held_for_good_fails(self):
        status, calls, errors, pauses = self.run_script([], ["cmake"], lock_held_for=100000)
        self.assertNotEqual(status, 0)
        self.assertEqual(calls, [["apt-get", "update"]] * (len(pauses) + 1))
        self.assertGreater(len(pauses), 10)
        self.assertEqual(errors.count("waiting for it"), 1, errors)
        self.assertIn("Could not get lock", errors)
        self.assertIn("still held", errors)

    def test_other_apt_failure_is_not_waited_on(self):
        broken = os.path.join(self.stubs.name, "apt-get")
        with open(broken, "a") as stub:
            stub.write('echo "E: Unable to locate package cmake" >&2\nexit 100\n')
        status, calls, errors, pauses = self.run_script([], ["cmake"])
        self.assertEqual((status, calls, pauses), (100, [["apt-get", "update"]], []))
        self.assertIn("Unable to locate package", errors)
        self.assertNotIn("waiting", errors)

    def test_unknown_group_is_refused(self):
        self.assertEqual(self.install(["run", "tset"], ["cmake"]), (2, []))


def main():
    test_main.run(__doc__, InstallDepsTest, ('script',))


if __name__ == "__main__":
    main()
