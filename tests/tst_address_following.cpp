// SPDX-License-Identifier: MIT
#include "DeliveryRecorder.h"
#include "NetworkChanges.h"
#include "ServerFixture.h"
#include "TestNetwork.h"
#include "Unit1.h"
#include "WindowTestCase.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QScopeGuard>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// Changes the test's own network namespace, one `ip` command a line ("link set veth-local up").
bool changeNetwork(const QStringList& commands)
{
    for (const QString& command : commands) {
        QProcess ip;
        ip.start(u"ip"_s, command.split(u' ', Qt::SkipEmptyParts));
        if (!ip.waitForFinished() || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
            qWarning("ip %s: %s", qPrintable(command), ip.readAllStandardError().constData());
            return false;
        }
    }
    return true;
}

// The network as tests/netns-run makes it.
const QStringList networkAtStart{
    u"link set veth-local up"_s,
    u"addr flush dev veth-local"_s,
    u"addr add 10.77.0.1/24 dev veth-local"_s,
    u"addr add fe80::77:1/64 dev veth-local nodad"_s,
    u"route replace 255.255.255.255/32 dev veth-local"_s,
    u"route replace 224.0.0.0/4 dev veth-local"_s,
    u"link set veth-down down"_s,
    u"link set veth-down-peer down"_s,
    u"addr flush dev veth-down"_s,
    u"addr add 10.77.1.1/24 dev veth-down"_s,
};

// The inode of the UDP socket bound to address and port in this namespace, or 0: the same
// number means the same socket.
quint64 socketAt(const QHostAddress& address, quint16 port)
{
    QFile table(u"/proc/self/net/udp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    // The kernel prints the address as one host-order word of the network-order bytes.
    const QString local
        = u"%1:%2"_s.arg(htonl(address.toIPv4Address()), 8, 16, QChar(u'0')).arg(port, 4, 16, QChar(u'0')).toUpper();
    table.readLine();
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() > 9 && fields[1] == local)
            return fields[9].toULongLong();
    }
    return 0;
}

} // namespace

// The window's receiving as the machine's network changes under it: listening follows the local
// address, which is one that can receive, and broadcasts reach the window. Each case changes the
// test's own network namespace with `ip`, and puts it back as tests/netns-run made it.
class AddressFollowingTest : public WindowTestCase {
    Q_OBJECT

public:
    AddressFollowingTest()
        : WindowTestCase(Start::FixtureOnly)
    {
    }

private slots:
    void cleanup();

    void listeningFollowsLocalAddress_data();
    void listeningFollowsLocalAddress();
    void moveToTakenPortIsShownOnce();
    void broadcastsReachWindow_data();
    void broadcastsReachWindow();

private:
    QString listeningOn() const;
    void send(const QByteArray& payload, const QString& address);

    QUdpSocket m_sender;
};

void AddressFollowingTest::cleanup()
{
    WindowTestCase::cleanup();
    QVERIFY(changeNetwork(networkAtStart));
}

QString AddressFollowingTest::listeningOn() const
{
    const TIdUDPServer* server = m_window->form->IdUDPServer1;
    return server->GetActive() ? QString::fromLatin1(server->bindings().first()->GetIP()) : QString();
}

void AddressFollowingTest::send(const QByteArray& payload, const QString& address)
{
    QCOMPARE(m_sender.writeDatagram(payload, QHostAddress(address), TestNetwork::listeningPort),
             qint64(payload.size()));
}

void AddressFollowingTest::listeningFollowsLocalAddress_data()
{
    // The network before the window opens, then the changes one step at a time (the commands of a
    // step separated by ';'), and where the window listens at start and after each step.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("listening");

    // veth-down comes before veth-local in the system's order; veth-down-peer is its other end.
    const QString aheadUpWithCarrier = u"link set veth-down-peer up;link set veth-down up"_s;
    QTest::newRow("started with the link down, then up")
        << QStringList{u"link set veth-local down"_s} << QStringList{u"link set veth-local up"_s}
        << QStringList{u"127.0.0.1"_s, u"10.77.0.1"_s};
    QTest::newRow("new lease")
        << QStringList() << QStringList{u"addr del 10.77.0.1/24 dev veth-local;addr add 10.77.0.7/24 dev veth-local"_s}
        << QStringList{u"10.77.0.1"_s, u"10.77.0.7"_s};
    QTest::newRow("every address gone, then back")
        << QStringList()
        << QStringList{u"addr del 10.77.0.1/24 dev veth-local"_s, u"addr add 10.77.0.1/24 dev veth-local"_s}
        << QStringList{u"10.77.0.1"_s, u"127.0.0.1"_s, u"10.77.0.1"_s};
    QTest::newRow("an interface ahead gets its carrier")
        << QStringList() << QStringList{aheadUpWithCarrier} << QStringList{u"10.77.0.1"_s, u"10.77.1.1"_s};
    QTest::newRow("an interface ahead, up without carrier, passed over")
        << QStringList{u"link set veth-down up"_s} << QStringList{u"link set veth-down down"_s}
        << QStringList{u"10.77.0.1"_s, u"10.77.0.1"_s};
    QTest::newRow("an interface ahead with only a link-local address, passed over")
        << QStringList{u"addr flush dev veth-down"_s, u"addr add 169.254.7.7/16 dev veth-down"_s,
                       u"link set veth-down-peer up"_s, u"link set veth-down up"_s}
        << QStringList{u"link set veth-local down"_s, u"link set veth-local up"_s}
        << QStringList{u"10.77.0.1"_s, u"169.254.7.7"_s, u"10.77.0.1"_s};
    QTest::newRow("an address on another interface changes nothing")
        << QStringList() << QStringList{u"addr add 10.77.3.1/24 dev veth-down"_s}
        << QStringList{u"10.77.0.1"_s, u"10.77.0.1"_s};
    // The IPv4 address after it tells that the IPv6 one has been seen to.
    QTest::newRow("an IPv6 address changes nothing")
        << QStringList()
        << QStringList{u"addr add fd00:77::1/64 dev veth-local nodad;addr add 10.77.3.1/24 dev veth-down"_s}
        << QStringList{u"10.77.0.1"_s, u"10.77.0.1"_s};
}

void AddressFollowingTest::listeningFollowsLocalAddress()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, listening);

    QVERIFY(changeNetwork(before));
    QVERIFY(m_window->open());
    TForm1& form = *m_window->form;
    const auto* changes = form.findChild<NetworkChanges*>();
    QVERIFY(changes);
    QSignalSpy settled(changes, &NetworkChanges::settled);
    DeliveryRecorder recorder;
    recorder.attachTo(*form.IdUDPServer1);
    recorder.then = [&](QObject* sender, TStream* data, TIdSocketHandle* binding) {
        form.IdUDPServer1UDPRead(sender, data, binding);
    };

    QCOMPARE(listeningOn(), listening.first());
    send("at start", listening.first());
    QTRY_COMPARE(form.Memo1->Lines->GetText(), "at start");

    for (qsizetype step = 0; step < steps.size(); ++step) {
        const QString& from = listening[step];
        const QString& to = listening[step + 1];
        const quint64 socket = socketAt(QHostAddress(from), TestNetwork::listeningPort);
        QVERIFY(socket != 0);
        const qsizetype seen = settled.count();
        QVERIFY(changeNetwork(steps[step].split(u';')));
        QTRY_VERIFY_WITH_TIMEOUT(settled.count() > seen, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(listeningOn(), to, 2000);
        if (from == to)
            QCOMPARE(socketAt(QHostAddress(to), TestNetwork::listeningPort), socket);
        // The text shown before is kept through a move.
        QCOMPARE(form.Memo1->Lines->GetText(), step == 0 ? "at start"_ba : "step " + QByteArray::number(step));

        // An old address that the machine still has no longer receives.
        recorder.payloads.clear();
        if (from != to && QNetworkInterface::allAddresses().contains(QHostAddress(from)))
            send("to the old address", from);
        const QByteArray payload = "step " + QByteArray::number(step + 1);
        send(payload, to);
        QTRY_COMPARE(form.Memo1->Lines->GetText(), payload);
        QCOMPARE(recorder.payloads, QByteArrayList{payload});
    }
    QCOMPARE(m_window->shown, QStringList());
}

void AddressFollowingTest::moveToTakenPortIsShownOnce()
{
    QVERIFY(m_window->open());
    TForm1& form = *m_window->form;
    QSignalSpy settled(form.findChild<NetworkChanges*>(), &NetworkChanges::settled);
    const auto settle = [&](const QStringList& commands) {
        const qsizetype seen = settled.count();
        return changeNetwork(commands) && QTest::qWaitFor([&] { return settled.count() > seen; }, 2000);
    };

    // A second address, of its own subnet so that it comes after the first; its port is taken.
    QVERIFY(settle({u"addr add 10.77.0.7/16 dev veth-local"_s}));
    QCOMPARE(listeningOn(), u"10.77.0.1"_s);
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(u"10.77.0.7"_s), TestNetwork::listeningPort, QAbstractSocket::DontShareAddress));

    QVERIFY(settle({u"addr del 10.77.0.1/24 dev veth-local"_s}));
    QTRY_COMPARE(m_window->shown.size(), 1);
    QVERIFY2(m_window->shown.first().contains(u"10.77.0.7 port 9000"_s), qPrintable(m_window->shown.first()));
    QVERIFY(!form.IdUDPServer1->GetActive());
    // Changes that leave the address as it is show no more boxes.
    for (int flap = 0; flap < 3; ++flap) {
        QVERIFY(settle({u"link set veth-down up"_s}));
        QVERIFY(settle({u"link set veth-down down"_s}));
    }
    QCOMPARE(m_window->shown.size(), 1);

    // The window still sends.
    QVERIFY(m_window->listen());
    QTest::keyClicks(form.Edit1, u"127.0.0.1"_s);
    QTest::keyClicks(form.Edit2, QString::number(m_window->receiver.localPort()));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(m_window->nextDatagram(), "Edit3");

    // The next change of the address is tried again.
    QVERIFY(settle({u"addr del 10.77.0.7/16 dev veth-local"_s}));
    QTRY_COMPARE(listeningOn(), u"127.0.0.1"_s);
    send("over loopback", u"127.0.0.1"_s);
    QTRY_COMPARE(form.Memo1->Lines->GetText(), "over loopback");
    QCOMPARE(m_window->shown.size(), 1);
}

void AddressFollowingTest::broadcastsReachWindow_data()
{
    // Sent out of the interface that its route gives, or out of another one, up after veth-local.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("outOfAnotherInterface");
    QTest::addColumn<bool>("received");
    const QString subnet = QString::fromLatin1(TestNetwork::localBroadcastIPv4);
    QTest::newRow("the subnet's broadcast") << subnet << false << true;
    QTest::newRow("the all-hosts broadcast") << u"255.255.255.255"_s << false << true;
    QTest::newRow("the all-hosts broadcast on another interface") << u"255.255.255.255"_s << true << false;
    QTest::newRow("another local address") << u"127.0.0.1"_s << false << false;
    QTest::newRow("the local address, on another port")
        << QString::fromLatin1(TestNetwork::localIPv4) << false << false;
}

void AddressFollowingTest::broadcastsReachWindow()
{
    QFETCH(QString, address);
    QFETCH(bool, outOfAnotherInterface);
    QFETCH(bool, received);

    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    if (outOfAnotherInterface) {
        QVERIFY(changeNetwork({u"link add veth-other type veth peer name veth-other-peer"_s,
                               u"addr add 10.77.5.1/24 dev veth-other"_s, u"link set veth-other-peer up"_s,
                               u"link set veth-other up"_s}));
        const QByteArray device("veth-other");
        QCOMPARE(::setsockopt(int(sender.socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, device.constData(),
                              socklen_t(device.size())),
                 0);
    }
    const auto removeOther = qScopeGuard([&] {
        if (outOfAnotherInterface)
            changeNetwork({u"link del veth-other"_s});
    });

    // A second copy of the window on the same link, at an address of its own.
    QVERIFY(changeNetwork({u"addr add 10.77.0.2/24 dev veth-local"_s}));
    ServerFixture otherCopy("10.77.0.2", TestNetwork::listeningPort);
    QVERIFY_THROWS_NO_EXCEPTION(otherCopy.server->SetActive(true));
    QVERIFY(m_window->open());
    TForm1& form = *m_window->form;
    DeliveryRecorder recorder;
    recorder.attachTo(*form.IdUDPServer1);

    const quint16 port = QTest::currentDataTag() == "the local address, on another port"_L1
        ? TestNetwork::listeningPort + 1
        : TestNetwork::listeningPort;
    QCOMPARE(sender.writeDatagram("to every window", QHostAddress(address), port), qint64(15));
    // Each socket of the server is served on its own, so what comes through another one may come
    // later: a datagram not to be received is waited for through two turns of the unicast socket,
    // both sent after it was queued.
    for (const QByteArray& sentAfter : {"to this window"_ba, "to this window again"_ba}) {
        send(sentAfter, QString::fromLatin1(TestNetwork::localIPv4));
        QTRY_VERIFY(recorder.payloads.contains(sentAfter));
    }
    if (received)
        QTRY_VERIFY(recorder.payloads.contains("to every window"));
    QCOMPARE(recorder.payloads.contains("to every window"), received);
    QCOMPARE(recorder.payloads.size(), received ? 3 : 2);
    if (received)
        QTRY_COMPARE(otherCopy.recorder.payloads, QByteArrayList{"to every window"});
    QCOMPARE(form.IdIPWatch1->LocalIP(), TestNetwork::localIPv4);
    QCOMPARE(form.IdUDPServer1->bindings().size(), 1);
    QCOMPARE(form.IdUDPServer1->bindings().first()->GetIP(), TestNetwork::localIPv4);
    QCOMPARE(m_window->shown, QStringList());
}

TEST_NETWORK_ONLY

QTEST_MAIN(AddressFollowingTest)
#include "tst_address_following.moc"
