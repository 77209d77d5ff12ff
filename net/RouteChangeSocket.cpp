// SPDX-License-Identifier: MIT
#include "RouteChangeSocket.h"

#include "Exception.h"
#include "SystemText.h"

#include <cerrno>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Joins the kernel's multicast groups for links and IPv4 addresses, after which messages queue on
// the descriptor until drain() empties it. The constructor either ends with a bound socket or
// throws.
RouteChangeSocket::RouteChangeSocket()
    : m_descriptor(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE))
{
    if (m_descriptor < 0)
        throw Exception(u"Cannot follow the network's changes: %1"_s.arg(systemErrorText(errno)));
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    // The destructor does not run when a constructor throws, so the descriptor is closed here,
    // with errno saved first because close may overwrite it.
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&groups), sizeof groups) != 0) {
        const int error = errno;
        ::close(m_descriptor);
        throw Exception(u"Cannot follow the network's changes: %1"_s.arg(systemErrorText(error)));
    }
}

RouteChangeSocket::~RouteChangeSocket()
{
    ::close(m_descriptor);
}

// Reads until the queue is empty: with two messages waiting, the third recv gives EAGAIN and the
// result is true.
bool RouteChangeSocket::drain()
{
    bool changed = false;
    // A longer message is cut, which loses nothing needed, as the contents are never looked at.
    char message[8192];
    for (;;) {
        const ssize_t received = ::recv(m_descriptor, message, sizeof message, MSG_DONTWAIT);
        if (received >= 0) {
            changed = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        // The kernel's queue overflowed: messages were lost, so something did change.
        if (errno == ENOBUFS) {
            changed = true;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return changed;
        throw Exception(u"Cannot follow the network's changes: %1"_s.arg(systemErrorText(errno)));
    }
}
