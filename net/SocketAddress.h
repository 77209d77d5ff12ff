// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>

class QHostAddress;

// An address and port in the form the socket calls take them.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t size = 0;

    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

// Nothing when the address names an IPv6 scope (an interface) that this machine does not have.
std::optional<SocketAddress> toSocketAddress(const QHostAddress& host, quint16 port);
