// SPDX-License-Identifier: MIT
#pragma once

// A non-blocking netlink route socket that the kernel writes a message to whenever a link or an
// IPv4 address of the machine changes: a link going up or down, a carrier coming or going, an
// address added or removed. IPv6 addresses are not asked for, as no copy of the window listens
// on one. Every failure is an Exception.
class RouteChangeSocket {
public:
    RouteChangeSocket();
    ~RouteChangeSocket();

    RouteChangeSocket(const RouteChangeSocket&) = delete;
    RouteChangeSocket& operator=(const RouteChangeSocket&) = delete;

    int descriptor() const { return m_descriptor; }

    // Reads every message waiting and drops it; whether there was any, or so many that the kernel
    // had to drop some itself. What changed is asked of the system afresh, not read from these.
    bool drain();

private:
    int m_descriptor = -1;
};
