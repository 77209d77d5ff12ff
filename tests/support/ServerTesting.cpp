// SPDX-License-Identifier: MIT
#include "ServerTesting.h"

#include <QMetaMethod>
#include <QTest>

#include <algorithm>

// Records what a UDP server delivers and sets up such a server for a test. The fixture gives the
// server its address and port and attaches the recorder; each delivery then reaches UDPRead, which
// stores the payload and passes the rewound stream on through then.
void DeliveryRecorder::attachTo(TIdUDPServer& server)
{
    const int index = metaObject()->indexOfMethod("UDPRead(QObject*,TStream*,TIdSocketHandle*)");
    server.OnUDPRead.bind(this, metaObject()->method(index));
}

void DeliveryRecorder::UDPRead(QObject* sender, TStream* data, TIdSocketHandle* binding)
{
    // Exceeds 1 only when a handler lets another delivery in before it returns, as by running an
    // event loop.
    ++m_depth;
    maxDepth = std::max(maxDepth, m_depth);
    if (data->GetPosition() != 0)
        ++notAtStart;
    last = QByteArray(data->GetSize(), Qt::Uninitialized);
    data->ReadBuffer(last.data(), last.size());
    data->SetPosition(0);
    ++count;
    if (keepAll)
        payloads.append(last);
    if (then)
        then(sender, data, binding);
    --m_depth;
}

ServerFixture::ServerFixture(const QByteArray& address, int port)
    : server(new TIdUDPServer(nullptr))
    , m_address(QString::fromLatin1(address))
    , m_port(quint16(port))
{
    server->GetBinding()->SetIP(address);
    server->GetBinding()->SetPort(port);
    recorder.attachTo(*server);
}

// A server that a handler has already deleted leaves the QPointer null, and deleting null does
// nothing.
ServerFixture::~ServerFixture()
{
    // Before the recorder that it delivers to.
    delete server.data();
}

void ServerFixture::send(const QByteArray& payload)
{
    QVERIFY2(!m_address.isNull(), "the server's address is no address to send to");
    QCOMPARE(m_sender.writeDatagram(payload, m_address, m_port), qint64(payload.size()));
}
