// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QString>

// The private network that tests/netns-run gives every test, benchmark and soak run; the two must
// agree. The window listens at the first IPv4 address of an interface that is up and running, so the
// down interface, listed before the local one, must never be the one it takes.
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

} // namespace TestNetwork
