// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QString>

// The private network that tests/netns-run gives every test, benchmark and soak run; the two must
// agree. The window listens at the first IPv4 address of an interface that is up, so the down
// interface, listed before the local one, must never be the one it takes.
namespace TestNetwork {

// Stands for the machine's local address.
inline constexpr char localIPv4[] = "10.77.0.1";
// Its subnet is a /24.
inline constexpr char localBroadcastIPv4[] = "10.77.0.255";
// The fixed link-local IPv6 address beside it, on the same interface.
inline constexpr char localLinkLocalIPv6[] = "fe80::77:1";
inline constexpr char localInterface[] = "veth-local";
// The interface left down, with an IPv4 address of its own.
inline constexpr char downIPv4[] = "10.77.1.1";
inline constexpr char downInterface[] = "veth-down";
// Where the window listens.
inline constexpr quint16 listeningPort = 9000;

inline QHostAddress localAddress()
{
    return QHostAddress(QString::fromLatin1(localIPv4));
}

// Ends the program at once, with one line naming tests/netns-run, unless it runs in the private
// network that tests/netns-run makes: no interface but loopback and the script's veth pairs, no
// address outside loopback and 10.77.0.0/16, and no default route. Run elsewhere, a test would
// send its datagrams to 10.77.0.x through the machine's real network.
void exitUnlessInside();

} // namespace TestNetwork

// Beside a test program's main: the check above runs before main does.
#define TEST_NETWORK_ONLY                                                                                              \
    namespace {                                                                                                        \
        [[maybe_unused]] const bool insideTestNetwork = (TestNetwork::exitUnlessInside(), true);                       \
    }
