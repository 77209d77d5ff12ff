// SPDX-License-Identifier: MIT
#pragma once

#include "TIdUDPServer.h"
#include "WindowTesting.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUdpSocket>

#include <functional>

// Takes the place of a read handler: records each delivery, then passes it on.
class DeliveryRecorder : public QObject {
    Q_OBJECT

public:
    void attachTo(TIdUDPServer& server);

    Q_INVOKABLE void UDPRead(QObject* sender, TStream* data, TIdSocketHandle* binding);

    bool keepAll = true;
    QByteArrayList payloads;
    QByteArray last;
    int count = 0;
    // Deliveries whose stream was not at its start.
    int notAtStart = 0;
    // The most deliveries ever inside one another.
    int maxDepth = 0;
    std::function<void(QObject*, TStream*, TIdSocketHandle*)> then;

private:
    int m_depth = 0;
};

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
