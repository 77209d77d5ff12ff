// SPDX-License-Identifier: MIT
#include "ServerFixture.h"

#include <QTest>

// Sets a server's address and port, binds its read event to the recorder, and sends datagrams to
// it from a separate socket.
ServerFixture::ServerFixture(const QByteArray& address, int port)
    : server(new TIdUDPServer(nullptr))
    , m_address(QString::fromLatin1(address))
    , m_port(quint16(port))
{
    server->GetBinding()->SetIP(address);
    server->GetBinding()->SetPort(port);
    recorder.attachTo(*server);
}

ServerFixture::~ServerFixture()
{
    // Before the recorder that it delivers to.
    delete server.data();
}

void ServerFixture::send(const QByteArray& payload)
{
    // A failed check returns from send() alone; the calling test carries on.
    QVERIFY2(!m_address.isNull(), "the server's address is no address to send to");
    QCOMPARE(m_sender.writeDatagram(payload, m_address, m_port), qint64(payload.size()));
}
