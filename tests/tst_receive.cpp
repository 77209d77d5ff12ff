// SPDX-License-Identifier: MIT
#include "Exception.h"
#include "TApplication.h"
#include "WindowTesting.h"
#include "Unit1.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Inside the test's network namespace this address stands for the machine's local address.
const QHostAddress localAddress(u"10.77.0.1"_s);
constexpr quint16 listeningPort = 9000;

// Takes the place of a read handler: records each delivery, then passes it on.
class DeliveryRecorder : public QObject {
    Q_OBJECT

public:
    void attachTo(TIdUDPServer& server)
    {
        const int index = metaObject()->indexOfMethod("UDPRead(QObject*,TStream*,TIdSocketHandle*)");
        server.OnUDPRead.bind(this, metaObject()->method(index));
    }

    Q_INVOKABLE void UDPRead(QObject* sender, TStream* data, TIdSocketHandle* binding)
    {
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

    bool keepAll = true;
    QByteArrayList payloads;
    QByteArray last;
    int count = 0;
    int notAtStart = 0;
    int maxDepth = 0;
    std::function<void(QObject*, TStream*, TIdSocketHandle*)> then;

private:
    int m_depth = 0;
};

// The flood's datagrams: distinct, and of lengths from 8 to 1,400 bytes, so that mixed-up or cut
// ones show.
QByteArray floodPayload(int sequence)
{
    QByteArray bytes = QByteArray::number(sequence) + ':';
    const qsizetype length = 8 + qsizetype(sequence) * 37 % 1393;
    bytes.append(QByteArray(std::max<qsizetype>(length - bytes.size(), 0), char('a' + sequence % 26)));
    return bytes;
}

int sequenceOf(const QByteArray& payload)
{
    return payload.left(payload.indexOf(':')).toInt();
}

} // namespace

// The receiving side: the window listens on the local address at port 9000 from start-up, and
// each datagram that arrives replaces the text of Memo1.
class ReceiveTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void cleanup();

    void localAddressIsTheNetworkInterfaceAddress();
    void localAddressWithoutNetworkIsLoopback();

    void datagramReplacesText_data();
    void datagramReplacesText();
    void typedTextIsReplacedByNextDatagram();
    void userEditsWhatIsHeld_data();
    void userEditsWhatIsHeld();
    void assignmentsInOneTurnRefreshScreenOnce();
    void serverTurnQueuedBeforeRefreshShares();

    void activationFailureNamesAddressAndPort_data();
    void activationFailureNamesAddressAndPort();
    void failedActivationReleasesOpenedPorts();
    void takenPortIsShownAndWindowStillSends_data();
    void takenPortIsShownAndWindowStillSends();
    void handlerMayCloseOrDestroyServer_data();
    void handlerMayCloseOrDestroyServer();
    void nestedLoopInHandlerDoesNotNestDeliveries();
    void turnEndsAtItsBudget_data();
    void turnEndsAtItsBudget();
    void ipv6BindingReceives_data();
    void ipv6BindingReceives();

    void floodKeepsWindowAnswering();

private:
    void openWindow();
    void send(const QByteArray& payload, const QHostAddress& address = localAddress, quint16 port = listeningPort);

    std::unique_ptr<TForm1> m_form;
    QUdpSocket m_sender;
    QStringList m_shown;
    std::optional<CollectedFailures> m_collecting;
};

void ReceiveTest::openWindow()
{
    m_collecting.emplace(m_shown);
    m_form = std::make_unique<TForm1>(nullptr);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void ReceiveTest::cleanup()
{
    m_form.reset();
    m_collecting.reset();
}

void ReceiveTest::send(const QByteArray& payload, const QHostAddress& address, quint16 port)
{
    QCOMPARE(m_sender.writeDatagram(payload, address, port), qint64(payload.size()));
}

void ReceiveTest::localAddressIsTheNetworkInterfaceAddress()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(directory.path()));
    openWindow();
    const AnsiString address = m_form->IdIPWatch1->LocalIP();
    QDir::setCurrent(previous);

    QCOMPARE(address, "10.77.0.1");
    // The namespace lists an interface that is down, with an IPv4 address, before the one that is up.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    const auto holds = [](const char* ip) {
        return [ip](const QNetworkInterface& networkInterface) {
            const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
            return std::any_of(entries.begin(), entries.end(), [ip](const QNetworkAddressEntry& entry) {
                return entry.ip() == QHostAddress(QLatin1String(ip));
            });
        };
    };
    const auto down = std::find_if(interfaces.begin(), interfaces.end(), holds("10.77.1.1"));
    const auto up = std::find_if(interfaces.begin(), interfaces.end(), holds("10.77.0.1"));
    QVERIFY(down != interfaces.end() && up != interfaces.end());
    QVERIFY(!down->flags().testFlag(QNetworkInterface::IsUp));
    QVERIFY(down < up);
    QVERIFY(!m_form->IdIPWatch1->property("Active").toBool());
    QCOMPARE(m_form->IdUDPServer1->GetBinding()->GetIP(), "10.77.0.1");
    QVERIFY(!QFile::exists(directory.filePath(u"iphist.dat"_s)));
    QCOMPARE(m_shown, QStringList());
}

// ctest runs this one again in a namespace that has loopback only.
void ReceiveTest::localAddressWithoutNetworkIsLoopback()
{
    if (QNetworkInterface::allAddresses().contains(localAddress))
        QSKIP("needs a network namespace with loopback only");
    openWindow();
    QCOMPARE(m_form->IdIPWatch1->LocalIP(), "127.0.0.1");
    QVERIFY(m_form->IdUDPServer1->GetActive());
    send("over loopback", QHostAddress::LocalHost);
    QTRY_COMPARE(m_form->Memo1->Lines->GetText(), "over loopback");
    QCOMPARE(m_shown, QStringList());
}

void ReceiveTest::datagramReplacesText_data()
{
    QTest::addColumn<QByteArrayList>("payloads");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("lines");

    QTest::newRow("text") << QByteArrayList{"hello"} << "hello"_ba << u"hello"_s << 1;
    QTest::newRow("two in a row leave the second")
        << QByteArrayList{"first", "second"} << "second"_ba << u"second"_s << 1;
    QTest::newRow("CR LF starts lines") << QByteArrayList{"one\r\ntwo\r\nthree"} << "one\r\ntwo\r\nthree"_ba
                                        << u"one\ntwo\nthree"_s << 3;
    QTest::newRow("empty payload empties the box") << QByteArrayList{""} << ""_ba << QString() << 1;
    const QByteArray raw("a\xff\0b\xc3", 5);
    QTest::newRow("bytes not UTF-8 and NUL held exactly")
        << QByteArrayList{raw} << raw << u"a\ufffd\ufffdb\ufffd"_s << 1;
    QByteArray largest;
    for (int i = 0; largest.size() < TIdUDPClient::maxPayloadIPv4; ++i)
        largest.append(i % 80 == 79 ? '\n' : char('a' + i % 26));
    QTest::newRow("65,507 bytes held whole")
        << QByteArrayList{largest} << largest << QString::fromLatin1(largest) << int(largest.count('\n')) + 1;
}

void ReceiveTest::datagramReplacesText()
{
    QFETCH(QByteArrayList, payloads);
    QFETCH(QByteArray, held);
    QFETCH(QString, shown);
    QFETCH(int, lines);

    openWindow();
    for (const QByteArray& payload : payloads)
        send(payload);
    QTRY_COMPARE(m_form->Memo1->Lines->GetText(), held);
    QTRY_COMPARE(m_form->Memo1->toPlainText(), shown);
    QCOMPARE(m_form->Memo1->toPlainText().count(u'\n') + 1, lines);
    QCOMPARE(m_shown, QStringList());
}

void ReceiveTest::typedTextIsReplacedByNextDatagram()
{
    openWindow();
    m_form->Memo1->setFocus();
    QTest::keyClick(m_form->Memo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(m_form->Memo1, u" typed"_s);
    QCOMPARE(m_form->Memo1->Lines->GetText(), "Memo1 typed");

    send("from the network");
    QTRY_COMPARE(m_form->Memo1->Lines->GetText(), "from the network");
    QTRY_COMPARE(m_form->Memo1->toPlainText(), u"from the network"_s);
}

void ReceiveTest::userEditsWhatIsHeld_data()
{
    QTest::addColumn<QByteArray>("assigned");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("held");

    QTest::newRow("typed at once after an assignment") << "abc"_ba << u"d"_s << "abcd"_ba;
    QTest::newRow("no-break space kept") << ""_ba << u"a\u00a0b"_s
                                         << "a\xc2\xa0"
                                            "b"_ba;
    QTest::newRow("edited line breaks become LF") << "one\r\ntwo"_ba << u"!"_s << "one\ntwo!"_ba;
}

void ReceiveTest::userEditsWhatIsHeld()
{
    QFETCH(QByteArray, assigned);
    QFETCH(QString, typed);
    QFETCH(QByteArray, held);

    openWindow();
    m_form->Memo1->setFocus();
    // No turn of the loop between the assignment and the keys: the screen is still stale.
    m_form->Memo1->Lines->SetText(assigned);
    QTest::keyClick(m_form->Memo1, Qt::Key_End, Qt::ControlModifier);
    typeText(m_form->Memo1, typed);
    QCOMPARE(m_form->Memo1->Lines->GetText(), held);
}

void ReceiveTest::assignmentsInOneTurnRefreshScreenOnce()
{
    openWindow();
    QSignalSpy refreshes(m_form->Memo1, &QPlainTextEdit::textChanged);
    for (const char* text : {"a", "b", "c"})
        m_form->Memo1->Lines->SetText(text);
    QCOMPARE(m_form->Memo1->Lines->GetText(), "c");
    QCOMPARE(refreshes.count(), 0);
    QTRY_COMPARE(m_form->Memo1->toPlainText(), u"c"_s);
    QCOMPARE(refreshes.count(), 1);
}

void ReceiveTest::serverTurnQueuedBeforeRefreshShares()
{
    openWindow();
    // One datagram per turn: the second comes in the turn that the first one's turn queues.
    m_form->IdUDPServer1->setTurnBudget(1, TIdUDPServer::maxTimePerTurn);
    QSignalSpy refreshes(m_form->Memo1, &QPlainTextEdit::textChanged);
    send("first");
    send("second");
    QTRY_COMPARE(m_form->Memo1->toPlainText(), u"second"_s);
    QCOMPARE(refreshes.count(), 1);
    QCOMPARE(m_form->Memo1->Lines->GetText(), "second");
}

void ReceiveTest::activationFailureNamesAddressAndPort_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("shownParts");

    QTest::newRow("port taken") << "127.0.0.1"_ba << 9100 << QStringList{u"127.0.0.1 port 9100"_s, u"in use"_s};
    QTest::newRow("address not this machine's")
        << "10.99.0.1"_ba << 9000 << QStringList{u"10.99.0.1 port 9000"_s, u"assign"_s};
    QTest::newRow("not an address") << "no address"_ba << 9000 << QStringList{u"'no address'"_s, u"9000"_s};
    QTest::newRow("port out of range") << "127.0.0.1"_ba << 70000 << QStringList{u"127.0.0.1 port 70000"_s};
    QTest::newRow("IPv6 scope that is no interface")
        << "fe80::77:1%nosuch"_ba << 9000 << QStringList{u"fe80::77:1%nosuch port 9000"_s, u"no interface 'nosuch'"_s};
}

void ReceiveTest::activationFailureNamesAddressAndPort()
{
    QFETCH(QByteArray, address);
    QFETCH(int, port);
    QFETCH(QStringList, shownParts);

    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, 9100, QAbstractSocket::DontShareAddress));
    TIdUDPServer server(nullptr);
    server.GetBinding()->SetIP(address);
    server.GetBinding()->SetPort(port);
    QString message;
    try {
        server.SetActive(true);
    } catch (const Exception& exception) {
        message = exception.Message();
    }
    for (const QString& part : shownParts)
        QVERIFY2(message.contains(part), qPrintable(message));
    QVERIFY(!server.GetActive());
}

void ReceiveTest::failedActivationReleasesOpenedPorts()
{
    TIdUDPServer server(nullptr);
    server.setProperty("Bindings",
                       QVariantList{QVariantMap{{u"IP"_s, "127.0.0.1"_ba}, {u"Port"_s, 9101}},
                                    QVariantMap{{u"IP"_s, "10.99.0.1"_ba}, {u"Port"_s, 9000}}});
    QCOMPARE(server.bindings().size(), 2);
    QVERIFY_THROWS_EXCEPTION(Exception, server.SetActive(true));
    QVERIFY(!server.GetActive());

    QUdpSocket successor;
    QVERIFY2(successor.bind(QHostAddress::LocalHost, 9101, QAbstractSocket::DontShareAddress),
             qPrintable(successor.errorString()));
}

void ReceiveTest::takenPortIsShownAndWindowStillSends_data()
{
    QTest::addColumn<QHostAddress>("holderAddress");
    QTest::newRow("on the local address") << localAddress;
    QTest::newRow("on every address") << QHostAddress(QHostAddress::AnyIPv4);
}

void ReceiveTest::takenPortIsShownAndWindowStillSends()
{
    QFETCH(QHostAddress, holderAddress);

    QUdpSocket holder;
    QVERIFY(holder.bind(holderAddress, listeningPort, QAbstractSocket::DontShareAddress));
    openWindow();
    QTRY_COMPARE(m_shown.size(), 1);
    QVERIFY2(m_shown.first().contains(u"10.77.0.1 port 9000"_s), qPrintable(m_shown.first()));
    QVERIFY(!m_form->IdUDPServer1->GetActive());

    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
    QTest::keyClicks(m_form->Edit1, u"127.0.0.1"_s);
    QTest::keyClicks(m_form->Edit2, QString::number(receiver.localPort()));
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QVERIFY(receiver.hasPendingDatagrams() || QSignalSpy(&receiver, &QUdpSocket::readyRead).wait(5000));
    QCOMPARE(receiver.receiveDatagram().data(), "Edit3");
    QCOMPARE(m_shown.size(), 1);
}

void ReceiveTest::handlerMayCloseOrDestroyServer_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("closed and opened again") << false;
    QTest::newRow("destroyed") << true;
}

void ReceiveTest::handlerMayCloseOrDestroyServer()
{
    QFETCH(bool, destroy);

    auto* server = new TIdUDPServer(nullptr);
    QPointer<TIdUDPServer> guard(server);
    server->GetBinding()->SetIP("127.0.0.1");
    server->GetBinding()->SetPort(9102);
    DeliveryRecorder recorder;
    recorder.attachTo(*server);
    recorder.then = [&](QObject*, TStream*, TIdSocketHandle*) {
        if (recorder.payloads.size() != 1)
            return;
        if (destroy) {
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
        send(payload, QHostAddress::LocalHost, 9102);
    QTRY_COMPARE(recorder.payloads.size(), 1);
    if (destroy) {
        QVERIFY(guard.isNull());
        QUdpSocket successor;
        QVERIFY(successor.bind(QHostAddress::LocalHost, 9102, QAbstractSocket::DontShareAddress));
    } else {
        QVERIFY(server->GetActive());
        send("after", QHostAddress::LocalHost, 9102);
        QTRY_COMPARE(recorder.payloads, QByteArrayList({"1", "after"}));
        delete server;
    }
}

void ReceiveTest::nestedLoopInHandlerDoesNotNestDeliveries()
{
    TIdUDPServer server(nullptr);
    server.GetBinding()->SetIP("127.0.0.1");
    server.GetBinding()->SetPort(9103);
    DeliveryRecorder recorder;
    recorder.attachTo(server);
    recorder.then = [&](QObject*, TStream*, TIdSocketHandle*) {
        if (recorder.payloads.size() != 1)
            return;
        // One more datagram arrives while the handler runs its own loop for a while.
        send("4", QHostAddress::LocalHost, 9103);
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
    server.SetActive(true);

    for (const QByteArray& payload : {"1"_ba, "2"_ba, "3"_ba})
        send(payload, QHostAddress::LocalHost, 9103);
    QTRY_COMPARE(recorder.payloads, QByteArrayList({"1", "2", "3", "4"}));
    QCOMPARE(recorder.maxDepth, 1);
    QCOMPARE(recorder.notAtStart, 0);
}

void ReceiveTest::turnEndsAtItsBudget_data()
{
    QTest::addColumn<int>("datagrams");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<int>("perTurn");
    QTest::newRow("bound by count") << 5 << qint64(TIdUDPServer::maxTimePerTurn.count()) << 5;
    // No time at all still delivers one, so that every turn makes progress.
    QTest::newRow("bound by time") << TIdUDPServer::maxDatagramsPerTurn << qint64(0) << 1;
}

void ReceiveTest::turnEndsAtItsBudget()
{
    QFETCH(int, datagrams);
    QFETCH(qint64, nanoseconds);
    QFETCH(int, perTurn);
    // The suite runs this test under Qt's own event dispatcher too (QT_NO_GLIB=1), which serves
    // posted events and socket notifiers in one pass where GLib's takes one source at a time.
    const QByteArray dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
    if (qEnvironmentVariableIsSet("QT_NO_GLIB"))
        QVERIFY2(!dispatcher.contains("Glib"), dispatcher.constData());

    TIdUDPServer server(nullptr);
    server.GetBinding()->SetIP("127.0.0.1");
    server.GetBinding()->SetPort(9104);
    server.setTurnBudget(datagrams, std::chrono::nanoseconds(nanoseconds));
    DeliveryRecorder recorder;
    recorder.attachTo(server);
    QVERIFY_THROWS_NO_EXCEPTION(server.SetActive(true));

    // The whole burst waits in the socket before the loop turns again, so that every turn has more
    // to deliver than its budget.
    constexpr int burst = 40;
    for (int i = 0; i < burst; ++i)
        send(QByteArray::number(i), QHostAddress::LocalHost, 9104);

    // A marker that queues itself again each time it runs: a turn's nudge for the next is queued
    // behind it, so the deliveries between two runs of the marker are exactly one turn's.
    QList<int> turns;
    int counted = 0;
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
    QVERIFY2(*std::max_element(turns.begin(), turns.end()) == perTurn, qPrintable(perTurnSeen.join(u' ')));
    QVERIFY(turns.size() >= burst / perTurn);
}

void ReceiveTest::ipv6BindingReceives_data()
{
    QTest::addColumn<QByteArray>("address");
    const QByteArray index = QByteArray::number(QNetworkInterface::interfaceIndexFromName(u"veth-local"_s));
    QTest::newRow("loopback") << "::1"_ba;
    QTest::newRow("link-local, scope by name") << "fe80::77:1%veth-local"_ba;
    QTest::newRow("link-local, scope by index") << "fe80::77:1%" + index;
}

void ReceiveTest::ipv6BindingReceives()
{
    QFETCH(QByteArray, address);

    TIdUDPServer server(nullptr);
    server.GetBinding()->SetIP(address);
    server.GetBinding()->SetPort(9105);
    DeliveryRecorder recorder;
    recorder.attachTo(server);
    QVERIFY_THROWS_NO_EXCEPTION(server.SetActive(true));

    const QHostAddress destination(QString::fromLatin1(address));
    QVERIFY(!destination.isNull());
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram("over IPv6", destination, 9105), qint64(9));
    QTRY_COMPARE(recorder.payloads, QByteArrayList{"over IPv6"});
}

void ReceiveTest::floodKeepsWindowAnswering()
{
    openWindow();
    DeliveryRecorder recorder;
    recorder.keepAll = false;
    recorder.attachTo(*m_form->IdUDPServer1);

    // The flood keeps itself going: each delivery sends one more datagram, so datagrams wait in the
    // socket at every turn of the loop until the last has been sent. Only a turn that ends at its
    // bound lets the loop answer a timer and a key while most of the flood is still to come.
    constexpr int total = 4 * TIdUDPServer::maxDatagramsPerTurn;
    constexpr int inFlight = 16;
    int sent = 0;
    int notSent = 0;
    const auto sendNext = [&] {
        if (m_sender.writeDatagram(floodPayload(sent), localAddress, listeningPort) < 0)
            ++notSent;
        ++sent;
    };

    int outOfOrder = 0;
    int damaged = 0;
    int previous = -1;
    int deliveredWhenTimerFired = -1;
    int deliveredWhenKeyArrived = -1;
    QObject scope;
    recorder.then = [&](QObject* sender, TStream* data, TIdSocketHandle* binding) {
        const QByteArray& payload = recorder.last;
        const int sequence = sequenceOf(payload);
        if (sequence <= previous)
            ++outOfOrder;
        if (payload != floodPayload(sequence))
            ++damaged;
        previous = sequence;
        if (sent < total)
            sendNext();
        if (recorder.count == 1) {
            QTimer::singleShot(0, &scope, [&] { deliveredWhenTimerFired = recorder.count; });
            QCoreApplication::postEvent(m_form->Edit1,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, u"k"_s));
        }
        m_form->IdUDPServer1UDPRead(sender, data, binding);
    };
    connect(m_form->Edit1, &QLineEdit::textChanged, &scope, [&] { deliveredWhenKeyArrived = recorder.count; });

    for (int i = 0; i < inFlight; ++i)
        sendNext();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count, total, 60000);
    QCOMPARE(notSent, 0);
    QCOMPARE(outOfOrder, 0);
    QCOMPARE(damaged, 0);
    QCOMPARE(recorder.notAtStart, 0);
    // The screen then shows the last datagram.
    QCOMPARE(recorder.last, floodPayload(total - 1));
    QTRY_COMPARE(m_form->Memo1->toPlainText(), QString::fromLatin1(recorder.last));
    QCOMPARE(m_form->Memo1->Lines->GetText(), recorder.last);

    // Each was answered within a few turns of the loop, long before the flood's end.
    QVERIFY2(deliveredWhenTimerFired > 0 && deliveredWhenTimerFired < total / 2,
             qPrintable(QString::number(deliveredWhenTimerFired)));
    QVERIFY2(deliveredWhenKeyArrived > 0 && deliveredWhenKeyArrived < total / 2,
             qPrintable(QString::number(deliveredWhenKeyArrived)));
    QCOMPARE(m_form->Edit1->text(), u"k"_s);
    QCOMPARE(m_shown, QStringList());
}

QTEST_MAIN(ReceiveTest)
#include "tst_receive.moc"
