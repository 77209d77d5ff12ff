// SPDX-License-Identifier: MIT
#include "SocketAddress.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <cstring>

// Fills the storage as a sockaddr_in6 or a sockaddr_in, with the port in network byte order, and
// sets size to that of the structure used. A host that is not IPv6 takes the IPv4 branch.
std::optional<SocketAddress> toSocketAddress(const QHostAddress& host, quint16 port)
{
    SocketAddress address;
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address.storage);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        // These bytes are in network order already, so they need no swap.
        std::memcpy(&ipv6.sin6_addr, bytes.c, sizeof bytes.c);
        if (const QString scope = host.scopeId(); !scope.isEmpty()) {
            bool numeric = false;
            const uint index = scope.toUInt(&numeric);
            // The scope may be an index or a name: "2" gives 2, while "eth0" is looked up and
            // gives 0 when unknown, which ends in nullopt.
            ipv6.sin6_scope_id = numeric ? index : uint(QNetworkInterface::interfaceIndexFromName(scope));
            if (ipv6.sin6_scope_id == 0)
                return std::nullopt;
        }
        address.size = sizeof ipv6;
    } else {
        auto& ipv4 = reinterpret_cast<sockaddr_in&>(address.storage);
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        ipv4.sin_addr.s_addr = htonl(host.toIPv4Address());
        address.size = sizeof ipv4;
    }
    return address;
}
