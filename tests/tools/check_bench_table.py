#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""bench/table.awk on small raw files: the table marks a figure that misses its target, judged on
the median of the repetitions (on the worst one for a worst-case bound), and the script exits
non-zero for it or for a figure not measured, so that bench/run fails on a miss; figures without a
target never fail it."""

import os
import subprocess
import sys
import unittest

# The shared start of a test program, which first checks that it runs in the private network.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402


def every_figure(script):
    """The figures that the table expects, as it names them when none was measured."""
    run = subprocess.run(["awk", "-f", script], input="", capture_output=True, text=True, check=False)
    return [line.split(":")[0].strip() for line in run.stderr.splitlines() if "(not measured)" in line]


def met(figures):
    """One repetition of every figure, each meeting its target: the program as its baseline, 1."""
    return "info 8 cores\n" + "".join(f"{figure} program 1\n{figure} baseline 1\n" for figure in figures)


# Each case: the repetitions added to a table that meets every target, a figure left out, and the
# figure that then misses its target, if any.
CASES = [
    ("all met", "", None, None),
    ("ratio under its floor", "1.small-1 program 0.5\n1.small-1 program 0.5\n", None, "1.small-1"),
    ("ratio over its ceiling", "4.time program 1.5\n4.time program 1.5\n", None, "4.time"),
    ("median at its limit", "2.small-1-p99 program 16\n2.small-1-p99 program 16\n", None, "2.small-1-p99"),
    ("one slow repetition of a median", "2.small-1-p99 program 30\n2.small-1-p99 program 1\n", None, None),
    ("worst repetition at a worst-case limit", "2.small-1-max program 50\n", None, "2.small-1-max"),
    ("ratio met, median over its limit", "2.huge-1-p99 program 20\n2.huge-1-p99 baseline 20\n"
     "2.huge-1-p99 program 20\n2.huge-1-p99 baseline 20\n", None, "2.huge-1-p99"),
    ("no target, any value", "1.small-n-loss program 99999\n", None, None),
    ("a figure not measured", "", "3.run", "3.run"),
]


class BenchTableTest(unittest.TestCase):
    script = None

    def test_a_miss_fails_the_table(self):
        figures = every_figure(self.script)
        self.assertIn("3.run", figures)
        for name, change, left_out, missed in CASES:
            with self.subTest(name):
                raw = met([figure for figure in figures if figure != left_out]) + change
                run = subprocess.run(["awk", "-f", self.script], input=raw, capture_output=True, text=True,
                                     check=False)
                self.assertIn("| Figure | Program |", run.stdout)
                if missed is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertNotIn("**no**", run.stdout)
                    self.assertEqual(run.stderr, "")
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stdout.count("**no**"), 0 if left_out else 1, run.stdout)
                    self.assertIn(missed + ":", run.stderr)


if __name__ == "__main__":
    test_main.run(__doc__, BenchTableTest, ("script",))
