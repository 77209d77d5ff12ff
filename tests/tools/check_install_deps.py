#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tools/install-deps against a stub dpkg-query that reports the packages it is told are missing,
and a stub apt-get (and sudo) that only records how it was called: apt is asked for exactly the
missing packages of the named groups, never for installed ones, and not at all when none is
missing."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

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
        for name, text in (("dpkg-query", DPKG_QUERY), ("apt-get", RECORDER), ("sudo", SUDO)):
            path = os.path.join(self.stubs.name, name)
            with open(path, "w") as stub:
                stub.write(text)
            os.chmod(path, 0o755)
        self.log = os.path.join(self.stubs.name, "calls")

    def tearDown(self):
        self.stubs.cleanup()

    def install(self, groups, missing, ci=False):
        """Runs the script; returns its exit status and the apt-get calls, without sudo's."""
        environment = {"PATH": f"{self.stubs.name}:/usr/bin:/bin", "STUB_LOG": self.log,
                       "STUB_MISSING": " ".join(missing)}
        if ci:
            environment["CI"] = "true"
        ran = subprocess.run([self.script, *groups], env=environment, capture_output=True, text=True, timeout=60)
        calls = []
        if os.path.exists(self.log):
            with open(self.log) as log:
                calls = [line.split() for line in log if line.startswith("apt-get ")]
        return ran.returncode, calls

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

    def test_unknown_group_is_refused(self):
        self.assertEqual(self.install(["run", "tset"], ["cmake"]), (2, []))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--script", required=True)
    arguments, rest = parser.parse_known_args()
    InstallDepsTest.script = os.path.abspath(arguments.script)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
