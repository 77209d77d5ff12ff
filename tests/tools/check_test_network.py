#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The check that every test program makes at its start (tests/support: TestNetwork.cpp for C++,
test_network.py for Python): in the private network of tests/netns-run it lets the program run;
in a network namespace that has an interface, an address or a default route of another network,
it ends the program at once, non-zero, with one line that names tests/netns-run."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import test_main  # noqa: E402

TIMEOUT = 60

# Networks as a machine's own would have them, made in a namespace of their own.
OTHER_NETWORKS = {
    "an interface of the machine's name":
        "ip link add eth0 type veth peer name veth-peer",
    "an address outside the test network":
        "ip link add veth-local type veth peer name veth-peer && ip addr add 192.0.2.1/24 dev veth-local",
    "an IPv4 default route":
        "ip link add veth-local type veth peer name veth-peer && ip addr add 10.77.0.1/24 dev veth-local"
        " && ip link set veth-local up && ip link set veth-peer up && ip route add default dev veth-local",
    "an IPv6 default route":
        "ip link add veth-local type veth peer name veth-peer && ip link set veth-local up"
        " && ip link set veth-peer up && ip -6 route add default dev veth-local",
}


class TestNetworkCheckTest(unittest.TestCase):
    netns_run = cxx_program = None

    def programs(self):
        # Each lists its test functions, or its options, and exits 0 once past the check.
        python_test = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_bench_table.py")
        return {"C++": [self.cxx_program, "-functions"], "Python": [sys.executable, python_test, "--help"]}

    def test_program_in_another_network_ends_at_once_naming_netns_run(self):
        for network, setup in OTHER_NETWORKS.items():
            for language, program in self.programs().items():
                with self.subTest(network=network, language=language):
                    done = subprocess.run(["unshare", "--user", "--map-root-user", "--net", "sh", "-c",
                                           f'ip link set lo up && {setup} && exec "$@"', "sh", *program],
                                          capture_output=True, text=True, timeout=TIMEOUT)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(done.stdout, "")
                    lines = done.stderr.splitlines()
                    self.assertEqual(len(lines), 1, done.stderr)
                    self.assertIn("run it through tests/netns-run", lines[0])

    def test_program_in_the_test_network_runs(self):
        for options in ([], ["--loopback-only"]):
            for language, program in self.programs().items():
                with self.subTest(options=options, language=language):
                    # A namespace of its own, not this test's.
                    environment = {name: value for name, value in os.environ.items()
                                   if name != "DATAGRAM_WINDOW_NETNS"}
                    done = subprocess.run([self.netns_run, *options, *program], env=environment,
                                          capture_output=True, text=True, timeout=TIMEOUT)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertNotEqual(done.stdout, "")


def main():
    test_main.run(__doc__, TestNetworkCheckTest, ('netns_run', 'cxx_program'))


if __name__ == "__main__":
    main()
