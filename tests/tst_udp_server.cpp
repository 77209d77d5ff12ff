// SPDX-License-Identifier: MIT
#include "Exception.h"
#include "ServerFixture.h"
#include "TApplication.h"
#include "TestNetwork.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace Qt::StringLiterals;

// The UDP server on its own: what a failed activation says and leaves behind, what a read handler
// may do, how much one turn of the event loop delivers, and IPv6 bindings.
class UdpServerTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void activationFailureNamesAddressAndPort_data();
    void activationFailureNamesAddressAndPort();
    void failedActivationReleasesOpenedPorts();
    void handlerMayCloseOrDestroyServer_data();
    void handlerMayCloseOrDestroyServer();
    void nestedLoopInHandlerDoesNotNestDeliveries();
    void turnTimeLeavesRoomForOtherWork_data();
    void turnTimeLeavesRoomForOtherWork();
    void turnEndsAtItsBudget_data();
    void turnEndsAtItsBudget();
    void ipv6BindingReceives_data();
    void ipv6BindingReceives();
};

// A row pairs a binding that cannot be opened with fragments its error message has to contain, so
// the details are fixed and the rest of the wording stays open.
void UdpServerTest::activationFailureNamesAddressAndPort_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("shownParts");

    const QString linkLocal = QString::fromLatin1(TestNetwork::localLinkLocalIPv6);
    // The port has to be the one that the test body occupies beforehand, 9100; the other rows use
    // different ports so that their own cause makes them fail.
    QTest::newRow("port taken") << "127.0.0.1"_ba << 9100 << QStringList{u"127.0.0.1 port 9100"_s, u"in use"_s};
    QTest::newRow("address not this machine's")
        << "10.99.0.1"_ba << 9000 << QStringList{u"10.99.0.1 port 9000"_s, u"assign"_s};
    QTest::newRow("not an address") << "no address"_ba << 9000 << QStringList{u"'no address'"_s, u"9000"_s};
    // 70000 is above 65535 and would become 4464 if cut to 16 bits, so the message must show the
    // number as it was given.
    QTest::newRow("port out of range") << "127.0.0.1"_ba << 70000 << QStringList{u"127.0.0.1 port 70000"_s};
    QTest::newRow("IPv6 scope that is no interface") << QByteArray(TestNetwork::localLinkLocalIPv6)
            + "%nosuch" << 9000 << QStringList{linkLocal + u"%nosuch port 9000"_s, u"no interface 'nosuch'"_s};
}

void UdpServerTest::activationFailureNamesAddressAndPort()
{
    QFETCH(QByteArray, address);
    QFETCH(int, port);
    QFETCH(QStringList, shownParts);

    QUdpSocket holder;
    // DontShareAddress keeps a second socket from binding the port, which the "port taken" row
    // counts on; it has to be in place before the server is activated.
    QVERIFY(holder.bind(QHostAddress::LocalHost, 9100, QAbstractSocket::DontShareAddress));
    ServerFixture fixture(address, port);
    // Stays empty when the activation throws nothing; the first fragment is then missing and the
    // test fails.
    QString message;
    try {
        fixture.server->SetActive(true);
    } catch (const Exception& exception) {
        message = exception.Message();
    }
    for (const QString& part : shownParts)
        QVERIFY2(message.contains(part), qPrintable(message));
    QVERIFY(!fixture.server->GetActive());
}

void UdpServerTest::failedActivationReleasesOpenedPorts()
{
    TIdUDPServer server(nullptr);
    // The first address and port can be opened and the second cannot, for the address is not this
    // machine's. One failing binding has to fail the whole activation, not leave a server that
    // listens on half of its ports.
    server.setProperty("Bindings",
                       QVariantList{QVariantMap{{u"IP"_s, "127.0.0.1"_ba}, {u"Port"_s, 9101}},
                                    QVariantMap{{u"IP"_s, "10.99.0.1"_ba}, {u"Port"_s, 9000}}});
    QCOMPARE(server.bindings().size(), 2);
    QVERIFY_THROWS_EXCEPTION(Exception, server.SetActive(true));
    QVERIFY(!server.GetActive());

    QUdpSocket successor;
    // This exclusive bind fails while the server still holds 9101. The server object is alive
    // here, so the failed activation must have given up the port, not the destructor.
    QVERIFY2(successor.bind(QHostAddress::LocalHost, 9101, QAbstractSocket::DontShareAddress),
             qPrintable(successor.errorString()));
}

void UdpServerTest::handlerMayCloseOrDestroyServer_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed and opened again") << false;
    QTest::newRow("destroyed") << true;
}

void UdpServerTest::handlerMayCloseOrDestroyServer()
{
    QFETCH(bool, destroy);

    ServerFixture fixture("127.0.0.1", 9102);
    TIdUDPServer* server = fixture.server;
    fixture.recorder.then = [&](QObject*, TStream*, TIdSocketHandle*) {
        // The payload is recorded before this callback runs, so the count is 1 for the first
        // datagram. Acting on that one alone keeps "after" from closing the reopened server again.
        if (fixture.recorder.payloads.size() != 1)
            return;
        if (destroy) {
            // The server is deleted from inside its own delivery, so nothing that runs after the
            // handler returns may touch it.
            delete server;
        } else {
            // The port is free again at once: the old socket is closed, not merely forgotten.
            server->SetActive(false);
            server->SetActive(true);
        }
    };
    server->SetActive(true);

    // All three wait in the socket together; only the first is delivered from it.
    for (const QByteArray& payload : {"1"_ba, "2"_ba, "3"_ba})
        fixture.send(payload);
    // Passes as soon as one payload is in. That "2" and "3" are dropped shows below: with the
    // server reopened, the exact list must be "1", "after".
    QTRY_COMPARE(fixture.recorder.payloads.size(), 1);
    if (destroy) {
        QVERIFY(fixture.server.isNull());
        QUdpSocket successor;
        QVERIFY(successor.bind(QHostAddress::LocalHost, 9102, QAbstractSocket::DontShareAddress));
    } else {
        QVERIFY(server->GetActive());
        fixture.send("after");
        QTRY_COMPARE(fixture.recorder.payloads, QByteArrayList({"1", "after"}));
    }
    QCOMPARE(fixture.shown, QStringList());
}

void UdpServerTest::nestedLoopInHandlerDoesNotNestDeliveries()
{
    ServerFixture fixture("127.0.0.1", 9103);
    fixture.recorder.then = [&](QObject*, TStream*, TIdSocketHandle*) {
        if (fixture.recorder.payloads.size() != 1)
            return;
        // One more datagram arrives while the handler runs its own loop for a while.
        fixture.send("4");
        // The handler stays on the stack for 50 turns of this loop while "2", "3" and "4" wait in
        // the socket, which gives the server ample chances to deliver one inside another.
        QEventLoop loop;
        int turns = 0;
        QTimer turn;
        connect(&turn, &QTimer::timeout, &loop, [&] {
            if (++turns == 50)
                loop.quit();
        });
        turn.start(0);
        loop.exec();
    };
    fixture.server->SetActive(true);

    for (const QByteArray& payload : {"1"_ba, "2"_ba, "3"_ba})
        fixture.send(payload);
    // "4" was sent last, from inside the handler for "1", so it comes after the two that were
    // already waiting; none may be lost because it became readable during the nested loop.
    QTRY_COMPARE(fixture.recorder.payloads, QByteArrayList({"1", "2", "3", "4"}));
    QCOMPARE(fixture.recorder.maxDepth, 1);
    QCOMPARE(fixture.recorder.notAtStart, 0);
}

// perTurn is the largest number of deliveries one turn may make. Each row leaves one of the two
// limits at the server's own default and tightens the other, so it is clear which one ended the
// turn.
void UdpServerTest::turnEndsAtItsBudget_data()
{
    QTest::addColumn<int>("datagrams");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<int>("perTurn");
    QTest::newRow("bound by count") << 5 << qint64(TIdUDPServer::maxTimePerTurn.count()) << 5;
    // No time at all still delivers one, so that every turn makes progress.
    QTest::newRow("bound by time") << TIdUDPServer::maxDatagramsPerTurn << qint64(0) << 1;
}

// The expected time is the bound less the other work, but at least 500 µs, and the bound caps even
// that least: 4000 - 400 gives 3600, 4000 - 12000 would be negative and gives 500, and a bound of
// 0 gives 0.
void UdpServerTest::turnTimeLeavesRoomForOtherWork_data()
{
    using std::chrono::microseconds;
    QTest::addColumn<microseconds>("otherWork");
    QTest::addColumn<microseconds>("bound");
    QTest::addColumn<microseconds>("turnTime");
    QTest::newRow("no other work") << microseconds(0) << microseconds(4000) << microseconds(4000);
    QTest::newRow("a paint") << microseconds(400) << microseconds(4000) << microseconds(3600);
    QTest::newRow("a long text's refresh") << microseconds(12000) << microseconds(4000) << microseconds(500);
    QTest::newRow("work as long as the bound") << microseconds(4000) << microseconds(4000) << microseconds(500);
    QTest::newRow("a bound under the least") << microseconds(12000) << microseconds(0) << microseconds(0);
}

void UdpServerTest::turnTimeLeavesRoomForOtherWork()
{
    QFETCH(std::chrono::microseconds, otherWork);
    QFETCH(std::chrono::microseconds, bound);
    QFETCH(std::chrono::microseconds, turnTime);
    QCOMPARE(TIdUDPServer::turnTimeAfter(otherWork, bound), turnTime);
}

void UdpServerTest::turnEndsAtItsBudget()
{
    QFETCH(int, datagrams);
    QFETCH(qint64, nanoseconds);
    QFETCH(int, perTurn);
    // The suite runs this test under Qt's own event dispatcher too (QT_NO_GLIB=1), which serves
    // posted events and socket notifiers in one pass where GLib's takes one source at a time.
    const QByteArray dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
    if (qEnvironmentVariableIsSet("QT_NO_GLIB"))
        QVERIFY2(!dispatcher.contains("Glib"), dispatcher.constData());

    ServerFixture fixture("127.0.0.1", 9104);
    TIdUDPServer& server = *fixture.server;
    const DeliveryRecorder& recorder = fixture.recorder;
    server.setTurnBudget(datagrams, std::chrono::nanoseconds(nanoseconds));
    QVERIFY_THROWS_NO_EXCEPTION(server.SetActive(true));

    // The whole burst waits in the socket before the loop turns again, so that every turn has more
    // to deliver than its budget.
    constexpr int burst = 40;
    for (int i = 0; i < burst; ++i)
        fixture.send(QByteArray::number(i));

    // A marker that queues itself again each time it runs: a turn's nudge for the next is queued
    // behind it, so the deliveries between two runs of the marker are exactly one turn's.
    QList<int> turns;
    int counted = 0;
    // A std::function, since the lambda has to name itself to be queued again. The queued copies
    // refer to these locals, so the test waits until the marker stops at 40 before it goes on.
    std::function<void()> mark = [&] {
        if (recorder.count > counted)
            turns.append(recorder.count - counted);
        counted = recorder.count;
        if (counted < burst)
            QMetaObject::invokeMethod(&server, mark, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&server, mark, Qt::QueuedConnection);
    QTRY_COMPARE(counted, burst);

    QCOMPARE(recorder.payloads.first(), "0");
    QCOMPARE(recorder.payloads.last(), QByteArray::number(burst - 1));
    QStringList perTurnSeen;
    for (const int delivered : std::as_const(turns))
        perTurnSeen.append(QString::number(delivered));
    // The largest turn must equal the budget exactly: more would break the limit, less would mean
    // that no turn filled it. Shorter turns are allowed. The list is not empty here, as counted
    // has reached 40.
    QVERIFY2(*std::max_element(turns.begin(), turns.end()) == perTurn, qPrintable(perTurnSeen.join(u' ')));
    // 40 datagrams at 5 a turn take at least 8 turns, at 1 a turn 40.
    QVERIFY(turns.size() >= burst / perTurn);
}

void UdpServerTest::ipv6BindingReceives_data()
{
    QTest::addColumn<QByteArray>("address");
    const QByteArray linkLocal(TestNetwork::localLinkLocalIPv6);
    // A link-local address is tied to an interface, and the scope after '%' may be the interface's
    // name or its number; the number is looked up because it differs between systems.
    const QByteArray index = QByteArray::number(
        QNetworkInterface::interfaceIndexFromName(QString::fromLatin1(TestNetwork::localInterface)));
    QTest::newRow("loopback") << "::1"_ba;
    QTest::newRow("link-local, scope by name") << linkLocal + '%' + TestNetwork::localInterface;
    QTest::newRow("link-local, scope by index") << linkLocal + '%' + index;
}

void UdpServerTest::ipv6BindingReceives()
{
    QFETCH(QByteArray, address);

    ServerFixture fixture(address, 9105);
    QVERIFY_THROWS_NO_EXCEPTION(fixture.server->SetActive(true));
    fixture.send("over IPv6");
    QTRY_COMPARE(fixture.recorder.payloads, QByteArrayList{"over IPv6"});
}

TEST_NETWORK_ONLY

QTEST_MAIN(UdpServerTest)
#include "tst_udp_server.moc"
