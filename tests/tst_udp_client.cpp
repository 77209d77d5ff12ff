#include "Exception.h"
#include "TIdUDPClient.h"

#include <QDir>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

// The UDP client on its own: its socket follows the destination's address family, and opening
// and closing it leaves nothing behind.
class UdpClientTest : public QObject {
    Q_OBJECT

private slots:
    void hostOfOtherFamilyWhileOpenStillArrives_data();
    void hostOfOtherFamilyWhileOpenStillArrives();
    void closedClientRefusesToSend();
    void reopeningLeavesNoDescriptorBehind();

private:
    static QByteArray nextDatagram(QUdpSocket& receiver);
};

QByteArray UdpClientTest::nextDatagram(QUdpSocket& receiver)
{
    if (!receiver.hasPendingDatagrams() && !QSignalSpy(&receiver, &QUdpSocket::readyRead).wait(5000))
        return "(nothing arrived)";
    return receiver.receiveDatagram().data();
}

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

QTEST_GUILESS_MAIN(UdpClientTest)
#include "tst_udp_client.moc"
