#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""bench/table.awk on small raw files: the table marks a figure that misses its target, and the
script exits non-zero for it, so that bench/run fails on a miss; figures without a target never
fail it."""

import argparse
import os
import subprocess
import sys
import unittest

# The shared check that a test runs in the private network of tests/netns-run.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_network  # noqa: E402

# Every figure here meets its target.
MET = """info 15 cores
1.small-1 program 100
1.small-1 baseline 100
1.small-n-loss program 900
1.small-n-loss baseline 10
3.run program 14.5
3.run program 15.5
4.time program 40
4.time baseline 36
"""

# Each case: the repetitions added to MET, and the figure that then misses its target, if any.
CASES = [
    ("all met", "", None),
    ("ratio under its floor", "1.small-1 program 60\n1.small-1 program 60\n", "1.small-1"),
    ("ratio over its ceiling", "4.time program 50\n4.time program 50\n", "4.time"),
    ("worst repetition at its limit", "3.run program 16.0\n", "3.run"),
    ("no target, any value", "1.small-n-loss program 99999\n", None),
]


class BenchTableTest(unittest.TestCase):
    script = None

    def test_a_miss_fails_the_table(self):
        for name, change, missed in CASES:
            with self.subTest(name):
                run = subprocess.run(["awk", "-f", self.script], input=MET + change,
                                     capture_output=True, text=True, check=False)
                self.assertIn("| Figure | Program |", run.stdout)
                if missed is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertNotIn("**no**", run.stdout)
                    self.assertEqual(run.stderr, "")
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout.count("**no**"), 1, run.stdout)
                    self.assertIn(missed + ":", run.stderr)


if __name__ == "__main__":
    test_network.exit_unless_inside()
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    arguments, rest = parser.parse_known_args()
    BenchTableTest.script = arguments.script
    unittest.main(argv=[sys.argv[0]] + rest)
