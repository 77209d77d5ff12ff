#include "Exception.h"
#include "TApplication.h"
#include "WindowTesting.h"
#include "Unit1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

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

// Sends a bounded flood from a thread of its own, so that the window's thread keeps the loop.
class FloodSender : public QThread {
public:
    FloodSender(int count, std::chrono::milliseconds limit)
        : m_count(count)
        , m_limit(limit)
    {
    }

    ~FloodSender() override
    {
        stop = true;
        wait();
    }

    // Distinct, and of lengths from 8 to 1,400 bytes, so that mixed-up or cut datagrams show.
    static QByteArray payload(int sequence)
    {
        QByteArray bytes = QByteArray::number(sequence) + ':';
        const qsizetype length = 8 + qsizetype(sequence) * 37 % 1393;
        bytes.append(QByteArray(std::max<qsizetype>(length - bytes.size(), 0), char('a' + sequence % 26)));
        return bytes;
    }

    static int sequenceOf(const QByteArray& payload) { return payload.left(payload.indexOf(':')).toInt(); }

    std::atomic<bool> stop = false;
    std::atomic<bool> sending = true;
    std::atomic<int> sent = 0;
    std::atomic<qint64> elapsedMs = 0;

protected:
    void run() override
    {
        QUdpSocket socket;
        // Paced to about 100,000 datagrams a second: fast enough to outrun a window that refreshes
        // its text box per datagram, slow enough to leave a small machine's cores to the window.
        constexpr int burst = 100;
        const auto start = std::chrono::steady_clock::now();
        int count = 0;
        while (count < m_count && !stop && std::chrono::steady_clock::now() - start < m_limit) {
            if (socket.writeDatagram(payload(count), localAddress, listeningPort) < 0) {
                yieldCurrentThread();
                continue;
            }
            sent = ++count;
            if (count % burst == 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(count * 10));
        }
        elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        sending = false;
    }

private:
    int m_count;
    std::chrono::milliseconds m_limit;
};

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

    void activationFailureNamesAddressAndPort_data();
    void activationFailureNamesAddressAndPort();
    void failedActivationReleasesOpenedPorts();
    void takenPortIsShownAndWindowStillSends_data();
    void takenPortIsShownAndWindowStillSends();
    void handlerMayCloseOrDestroyServer_data();
    void handlerMayCloseOrDestroyServer();
    void nestedLoopInHandlerDoesNotNestDeliveries();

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
    QTest::newRow("no-break space kept") << ""_ba << u"a\u00a0b"_s << "a\xc2\xa0" "b"_ba;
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
    server.setProperty("Bindings", QVariantList{QVariantMap{{u"IP"_s, "127.0.0.1"_ba}, {u"Port"_s, 9101}},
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
    for (const QByteArray payload : {"1"_ba, "2"_ba, "3"_ba})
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

    for (const QByteArray payload : {"1"_ba, "2"_ba, "3"_ba})
        send(payload, QHostAddress::LocalHost, 9103);
    QTRY_COMPARE(recorder.payloads, QByteArrayList({"1", "2", "3", "4"}));
    QCOMPARE(recorder.maxDepth, 1);
    QCOMPARE(recorder.notAtStart, 0);
}

void ReceiveTest::floodKeepsWindowAnswering()
{
    openWindow();
    DeliveryRecorder recorder;
    recorder.keepAll = false;
    recorder.attachTo(*m_form->IdUDPServer1);
    FloodSender flood(100'000, std::chrono::seconds(10));

    int outOfOrder = 0;
    int damaged = 0;
    int previous = -1;
    QElapsedTimer sinceFirst;
    qint64 timerLateMs = -1;
    bool timerDuringFlood = false;
    bool keyDuringFlood = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &timer, [&] {
        timerLateMs = sinceFirst.elapsed() - 10;
        timerDuringFlood = flood.sending;
    });
    recorder.then = [&](QObject* sender, TStream* data, TIdSocketHandle* binding) {
        const QByteArray& payload = recorder.last;
        const int sequence = FloodSender::sequenceOf(payload);
        if (sequence <= previous)
            ++outOfOrder;
        if (payload != FloodSender::payload(sequence))
            ++damaged;
        previous = sequence;
        if (recorder.count == 1) {
            // Both wait for the loop: a reader that keeps it busy makes them wait for the flood's end.
            sinceFirst.start();
            timer.start(10);
            QCoreApplication::postEvent(m_form->Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, u"k"_s));
        }
        m_form->IdUDPServer1UDPRead(sender, data, binding);
    };
    QObject scope;
    connect(m_form->Edit1, &QLineEdit::textChanged, &scope, [&] { keyDuringFlood = flood.sending; });
    QSignalSpy refreshes(m_form->Memo1, &QPlainTextEdit::textChanged);

    flood.start();
    QTRY_VERIFY_WITH_TIMEOUT(flood.isFinished(), 20000);
    QVERIFY(recorder.count > 0);
    // Whatever is still queued comes in; the screen then shows the last datagram read.
    QTRY_COMPARE(m_form->Memo1->toPlainText(), QString::fromLatin1(recorder.last));
    QCOMPARE(m_form->Memo1->Lines->GetText(), recorder.last);

    qInfo("flood: %d sent in %lld ms, %lld delivered, %lld screen refreshes, 10 ms timer late by %lld ms",
          flood.sent.load(), flood.elapsedMs.load(), qint64(recorder.count), qint64(refreshes.count()),
          timerLateMs);
    QVERIFY(timerDuringFlood);
    QVERIFY(keyDuringFlood);
    QCOMPARE(m_form->Edit1->text(), u"k"_s);
    QCOMPARE(outOfOrder, 0);
    QCOMPARE(damaged, 0);
    QVERIFY(recorder.count <= flood.sent);
    QCOMPARE(recorder.notAtStart, 0);
    QCOMPARE(m_shown, QStringList());
}

QTEST_MAIN(ReceiveTest)
#include "tst_receive.moc"
