# SPDX-License-Identifier: MIT
"""The private network that tests/netns-run gives every test, as the Python tests check it
(tests/support/TestNetwork.h is the C++ tests' side of the same check)."""

import ipaddress
import os
import socket
import sys

# The addresses a test network may hold: loopback, and 10.77.0.0/16 of the veth pairs.
TEST_ADDRESSES = (ipaddress.ip_network("127.0.0.0/8"), ipaddress.ip_network("10.77.0.0/16"))
RTF_REJECT = 0x0200


def local_ipv4_addresses():
    """The IPv4 addresses of this network namespace's interfaces, from the kernel's local table."""
    addresses, previous = set(), ""
    with open("/proc/net/fib_trie") as trie:
        for line in trie:
            if line.strip() == "/32 host LOCAL":
                addresses.add(previous.split()[-1])
            previous = line
    return addresses


def default_route():
    """The interface of a default route, IPv4 or IPv6 (not the rejecting one each namespace has
    on loopback), or None."""
    with open("/proc/net/route") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == "00000000" and fields[7] == "00000000":
                return fields[0]
    with open("/proc/net/ipv6_route") as table:
        for line in table:
            fields = line.split()
            if fields[1] == "00" and not int(fields[8], 16) & RTF_REJECT:
                return fields[9]
    return None


def why_outside():
    """Why this is not the test network, or None when it is."""
    for _, name in socket.if_nameindex():
        # tests/netns-run names every interface it makes veth-...; a machine's own are named otherwise.
        if name != "lo" and not name.startswith("veth-"):
            return f"the interface {name} is the machine's"
    for address in sorted(local_ipv4_addresses()):
        if not any(ipaddress.ip_address(address) in network for network in TEST_ADDRESSES):
            return f"the address {address} is the machine's"
    interface = default_route()
    if interface:
        return f"there is a default route, on {interface}"
    return None


def exit_unless_inside():
    """Ends the program at once, with one line naming tests/netns-run, unless it runs in the private
    network that tests/netns-run makes; run elsewhere, a test would send its datagrams to 10.77.0.x
    through the machine's real network."""
    reason = why_outside()
    if reason:
        sys.stderr.write(f"{os.path.basename(sys.argv[0])}: not in the private test network ({reason}): "
                         "run it through tests/netns-run\n")
        sys.exit(2)
