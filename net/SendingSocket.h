// SPDX-License-Identifier: MIT
#pragma once

#include "SocketAddress.h"

#include <QByteArrayView>
#include <QString>

// A UDP socket that only sends, of one address family, allowed to send to a broadcast address.
// It takes a port only with its first datagram. Every failure is an Exception: opening says so,
// and a send names the destination it was given. Not a QUdpSocket, which asks the proxy settings
// on another thread at every opening (docs/decisions.md, "The program's own sockets instead of
// QUdpSocket").
class SendingSocket {
public:
    // AF_INET or AF_INET6.
    explicit SendingSocket(int family);
    ~SendingSocket();

    SendingSocket(const SendingSocket&) = delete;
    SendingSocket& operator=(const SendingSocket&) = delete;

    int family() const { return m_family; }

    // Puts the whole datagram on the wire, or raises "Cannot send to DESTINATION: reason".
    void send(const SocketAddress& to, QByteArrayView datagram, const QString& destination);

    // The message of every failure to send to destination, whoever finds it.
    [[noreturn]] static void failSend(const QString& destination, const QString& reason);

private:
    int m_descriptor = -1;
    int m_family = 0;
};
