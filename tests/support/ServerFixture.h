// SPDX-License-Identifier: MIT
#pragma once

#include "CollectedFailures.h"
#include "DeliveryRecorder.h"
#include "TIdUDPServer.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>
#include <QUdpSocket>

// A UDP server of its own, bound to one address and port but not yet active, whose deliveries the
// recorder takes. A handler may delete the server; the fixture deletes it otherwise. What would be
// shown in a message box, such as a failure inside a handler, is collected in `shown` instead, so
// that it fails a check rather than waiting for a click.
class ServerFixture {
public:
    ServerFixture(const QByteArray& address, int port);
    ~ServerFixture();

    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    // Sends one datagram to the server's address and port.
    void send(const QByteArray& payload);

    QStringList shown;
    QPointer<TIdUDPServer> server;
    DeliveryRecorder recorder;

private:
    CollectedFailures m_collecting{shown};
    QHostAddress m_address;
    quint16 m_port;
    QUdpSocket m_sender;
};
