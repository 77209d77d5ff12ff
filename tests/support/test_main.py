# SPDX-License-Identifier: MIT
"""How every Python test program starts: the check of the test network, its options, its tests."""

import argparse
import os
import sys
import unittest

import test_network


def run(description, case, paths, options=(), prepare=None):
    """Runs the tests of `case` that the command line names (all of them when it names none), once
    this is known to be the private test network. Each name in `paths` is a required option
    (work_dir is --work-dir) whose absolute path becomes the attribute of `case` of that name; each
    name in `options` is an optional one, kept as given. `prepare` is called with the case before
    the tests run."""
    test_network.exit_unless_inside()
    parser = argparse.ArgumentParser(description=description)
    for name in paths:
        parser.add_argument("--" + name.replace("_", "-"), required=True)
    for name in options:
        parser.add_argument("--" + name.replace("_", "-"))
    arguments, rest = parser.parse_known_args()
    for name in paths:
        setattr(case, name, os.path.abspath(getattr(arguments, name)))
    for name in options:
        setattr(case, name, getattr(arguments, name))
    if prepare:
        prepare(case)
    unittest.main(argv=[sys.argv[0], "-v", *rest])
