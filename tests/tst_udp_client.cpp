// SPDX-License-Identifier: MIT
#include "Datagrams.h"
#include "Exception.h"
#include "TestNetwork.h"
#include "TIdUDPClient.h"

#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTest>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

// The UDP client on its own: its socket follows the destination's address family, opening and
// closing it leaves nothing behind, and no port of its own takes datagrams.
class UdpClientTest : public QObject {
    Q_OBJECT

private slots:
    void hostOfOtherFamilyWhileOpenStillArrives_data();
    void hostOfOtherFamilyWhileOpenStillArrives();
    void closedClientRefusesToSend();
    void reopeningLeavesNoDescriptorBehind();
    void clientPortTakesNothingFromOthers_data();
    void clientPortTakesNothingFromOthers();
    void broadcastAndMulticastArrive_data();
    void broadcastAndMulticastArrive();

private:
    static qsizetype bytesQueuedAtPort(quint16 port);
};

void UdpClientTest::hostOfOtherFamilyWhileOpenStillArrives_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("IPv4 then IPv6") << u"127.0.0.1"_s << u"::1"_s;
    QTest::newRow("IPv6 then IPv4") << u"::1"_s << u"127.0.0.1"_s;
    QTest::newRow("name then IPv6") << u"localhost"_s << u"[::1]"_s;
    QTest::newRow("IPv4-mapped IPv6 then IPv4") << u"::ffff:127.0.0.1"_s << u"127.0.0.1"_s;
}

void UdpClientTest::hostOfOtherFamilyWhileOpenStillArrives()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QUdpSocket receiver4;
    QVERIFY(receiver4.bind(QHostAddress::LocalHost, 0));
    QUdpSocket receiver6;
    QVERIFY(receiver6.bind(QHostAddress::LocalHostIPv6, 0));
    const auto receiverFor = [&](const QString& host) -> QUdpSocket& {
        return host.contains(u"::1") ? receiver6 : receiver4;
    };

    TIdUDPClient client(nullptr);
    client.SetHost(first.toUtf8());
    client.SetPort(receiverFor(first).localPort());
    client.SetActive(true);
    client.Send("one");
    QCOMPARE(nextDatagram(receiverFor(first)), "one");

    client.SetHost(second.toUtf8());
    client.SetPort(receiverFor(second).localPort());
    client.Send("two");
    QCOMPARE(nextDatagram(receiverFor(second)), "two");
    QVERIFY(!receiver4.hasPendingDatagrams());
    QVERIFY(!receiver6.hasPendingDatagrams());
}

void UdpClientTest::closedClientRefusesToSend()
{
    TIdUDPClient client(nullptr);
    client.SetHost("127.0.0.1");
    client.SetPort(9);
    client.SetActive(true);
    client.SetActive(false);
    try {
        client.Send("never");
        QFAIL("a closed client sent");
    } catch (const Exception& exception) {
        QVERIFY2(exception.Message().contains(u"not active"_s), qPrintable(exception.Message()));
    }
}

void UdpClientTest::reopeningLeavesNoDescriptorBehind()
{
    const auto openDescriptors = [] {
        return QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
    };
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHostIPv6, 0));
    TIdUDPClient client(nullptr);
    client.SetPort(receiver.localPort());
    const qsizetype before = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        client.SetActive(false);
        client.SetHost("127.0.0.1");
        client.SetActive(true);
        // A send to the other family replaces the socket that the opening made.
        client.SetHost("::1");
        client.Send("x");
    }
    client.SetActive(false);
    QCOMPARE(openDescriptors(), before);
}

// What the sockets bound to the port hold in their receive queues, from the kernel's socket
// tables; every socket there is this test's, for the test runs in a namespace of its own.
qsizetype UdpClientTest::bytesQueuedAtPort(quint16 port)
{
    qsizetype queued = 0;
    for (const QString& table : {u"/proc/net/udp"_s, u"/proc/net/udp6"_s}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            // sl local_address rem_address st tx_queue:rx_queue ...
            const QList<QByteArray> columns = file.readLine().simplified().split(' ');
            if (columns.size() > 4 && columns[1].split(':').value(1).toUInt(nullptr, 16) == port)
                queued += columns[4].split(':').value(1).toLongLong(nullptr, 16);
        }
    }
    return queued;
}

void UdpClientTest::clientPortTakesNothingFromOthers_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("IPv4") << u"127.0.0.1"_s;
    QTest::newRow("IPv6") << u"::1"_s;
    QTest::newRow("name, sent after its lookup") << u"localhost"_s;
}

void UdpClientTest::clientPortTakesNothingFromOthers()
{
    QFETCH(QString, host);
    QUdpSocket receiver;
    QVERIFY(receiver.bind(host == u"::1" ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, 0));
    TIdUDPClient client(nullptr);
    client.SetHost(host.toUtf8());
    client.SetPort(receiver.localPort());
    client.SetActive(true);
    client.Send("from the client");
    QVERIFY(datagramArrives(receiver));
    const QNetworkDatagram sent = receiver.receiveDatagram();
    QCOMPARE(sent.data(), "from the client");

    // A stranger answers the port that the datagram came from, then sends the receiver a
    // datagram of its own: once that one is in, the first one has been delivered too.
    QUdpSocket stranger;
    stranger.writeDatagram("from a stranger", sent.senderAddress(), quint16(sent.senderPort()));
    stranger.writeDatagram("done", receiver.localAddress(), receiver.localPort());
    QCOMPARE(nextDatagram(receiver), "done");
    QCOMPARE(bytesQueuedAtPort(quint16(sent.senderPort())), 0);
    QVERIFY(client.GetActive());
}

void UdpClientTest::broadcastAndMulticastArrive_data()
{
    // In netns-run's namespace: 10.77.0.1/24 on veth-local, which also carries the routes that a
    // real network's default route gives the all-hosts broadcast and multicast.
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("joinsGroup");
    QTest::newRow("the subnet's broadcast address") << QString::fromLatin1(TestNetwork::localBroadcastIPv4) << false;
    QTest::newRow("the all-hosts broadcast address") << u"255.255.255.255"_s << false;
    QTest::newRow("a multicast group") << u"239.255.0.1"_s << true;
}

void UdpClientTest::broadcastAndMulticastArrive()
{
    QFETCH(QString, host);
    QFETCH(bool, joinsGroup);
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::AnyIPv4, 0));
    if (joinsGroup)
        QVERIFY(receiver.joinMulticastGroup(
            QHostAddress(host),
            QNetworkInterface::interfaceFromName(QString::fromLatin1(TestNetwork::localInterface))));
    TIdUDPClient client(nullptr);
    client.SetHost(host.toUtf8());
    client.SetPort(receiver.localPort());
    client.SetActive(true);
    try {
        client.Send("to every window\r\n");
    } catch (const Exception& exception) {
        QFAIL(qPrintable(exception.Message()));
    }
    QCOMPARE(nextDatagram(receiver), "to every window\r\n");
}

TEST_NETWORK_ONLY

QTEST_GUILESS_MAIN(UdpClientTest)
#include "tst_udp_client.moc"
