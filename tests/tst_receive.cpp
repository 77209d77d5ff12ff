// SPDX-License-Identifier: MIT
#include "DeliveryRecorder.h"
#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"
#include "WindowTestCase.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QKeyEvent>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The flood's datagrams: distinct, and of lengths from 8 to 1,400 bytes, so that mixed-up or cut
// ones show.
QByteArray floodPayload(int sequence)
{
    // The number and colon lead the payload so that sequenceOf can read the number back from
    // whatever arrives.
    QByteArray bytes = QByteArray::number(sequence) + ':';
    // The remainder is 0 to 1392, which gives the 8 to 1,400 bytes. Sequence 1 gives 8 + 37 = 45
    // bytes: "1:" and 43 times 'b'.
    const qsizetype length = 8 + qsizetype(sequence) * 37 % 1393;
    // The clamp at 0 covers a prefix that is already longer than the length; the payload is then
    // the prefix alone.
    bytes.append(QByteArray(std::max<qsizetype>(length - bytes.size(), 0), char('a' + sequence % 26)));
    return bytes;
}

int sequenceOf(const QByteArray& payload)
{
    // A prefix that is not a number reads as 0. The flood test then compares such a payload with
    // datagram 0 and counts it as damaged.
    return payload.left(payload.indexOf(':')).toInt();
}

} // namespace

// The receiving side: the window listens on the local address at port 9000 from start-up, and
// each datagram that arrives replaces the text of Memo1.
class ReceiveTest : public WindowTestCase {
    Q_OBJECT

public:
    // Each test opens the window itself, because some must first change the working directory or
    // take the port.
    ReceiveTest()
        : WindowTestCase(Start::FixtureOnly)
    {
    }

private slots:
    void localAddressIsTheNetworkInterfaceAddress();
    void localAddressWithoutNetworkIsLoopback();

    void datagramReplacesText_data();
    void datagramReplacesText();
    void typedTextIsReplacedByNextDatagram();
    void serverTurnQueuedBeforeRefreshShares();

    void takenPortIsShownAndWindowStillSends_data();
    void takenPortIsShownAndWindowStillSends();

    void floodKeepsWindowAnswering();

private:
    // The default address is the one the window listens on when the network is there; the loopback
    // test passes its own.
    void send(const QByteArray& payload, const QHostAddress& address = TestNetwork::localAddress());

    QUdpSocket m_sender;
};

void ReceiveTest::send(const QByteArray& payload, const QHostAddress& address)
{
    // A comparison that fails here marks the test as failed but returns only from this helper, so
    // the calling test goes on.
    QCOMPARE(m_sender.writeDatagram(payload, address, TestNetwork::listeningPort), qint64(payload.size()));
}

void ReceiveTest::localAddressIsTheNetworkInterfaceAddress()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString previous = QDir::currentPath();
    // Changed before the window opens, so that a file written under a relative name would land
    // where the iphist.dat check looks.
    QVERIFY(QDir::setCurrent(directory.path()));
    QVERIFY(m_window->open());
    TForm1& form = *m_window->form;
    const AnsiString address = form.IdIPWatch1->LocalIP();
    // Restored ahead of the comparisons: a failed one returns at once, and the temporary directory
    // is deleted on return.
    QDir::setCurrent(previous);

    QCOMPARE(address, TestNetwork::localIPv4);
    // The namespace lists an interface that is down, with an IPv4 address, before the one that is up.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // Makes a predicate for find_if. The inner lambdas copy the pointer ip, because the predicate
    // is used after this call has returned.
    const auto holds = [](const char* ip) {
        return [ip](const QNetworkInterface& networkInterface) {
            const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
            return std::any_of(entries.begin(), entries.end(), [ip](const QNetworkAddressEntry& entry) {
                return entry.ip() == QHostAddress(QLatin1String(ip));
            });
        };
    };
    const auto down = std::find_if(interfaces.begin(), interfaces.end(), holds(TestNetwork::downIPv4));
    const auto up = std::find_if(interfaces.begin(), interfaces.end(), holds(TestNetwork::localIPv4));
    QVERIFY(down != interfaces.end() && up != interfaces.end());
    QVERIFY(!down->flags().testFlag(QNetworkInterface::IsUp));
    // With the down interface listed first, taking simply the first address found would give the
    // wrong one, so the comparison of LocalIP above means something.
    QVERIFY(down < up);
    QVERIFY(!form.IdIPWatch1->property("Active").toBool());
    QCOMPARE(form.IdUDPServer1->GetBinding()->GetIP(), TestNetwork::localIPv4);
    QVERIFY(!QFile::exists(directory.filePath(u"iphist.dat"_s)));
    QCOMPARE(m_window->shown, QStringList());
}

// ctest runs this one again in a namespace that has loopback only.
void ReceiveTest::localAddressWithoutNetworkIsLoopback()
{
    // Decided from the addresses present, so the same program can run in both namespaces and skips
    // this test where the network address exists.
    if (QNetworkInterface::allAddresses().contains(TestNetwork::localAddress()))
        QSKIP("needs a network namespace with loopback only");
    QVERIFY(m_window->open());
    QCOMPARE(m_window->form->IdIPWatch1->LocalIP(), "127.0.0.1");
    QVERIFY(m_window->form->IdUDPServer1->GetActive());
    // The default address of send does not exist in this namespace, so loopback is named.
    send("over loopback", QHostAddress::LocalHost);
    QTRY_COMPARE(m_window->form->Memo1->Lines->GetText(), "over loopback");
    QCOMPARE(m_window->shown, QStringList());
}

// In each row, held is the exact bytes that Lines must return, and shown is the text the widget
// displays. They differ where the display converts line ends or bytes it cannot decode.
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
    // The length is given because the literal contains a NUL, at which a plain conversion from
    // char* would stop. The 0xff, the NUL and the unfinished 0xc3 each show as U+FFFD.
    const QByteArray raw("a\xff\0b\xc3", 5);
    QTest::newRow("bytes not UTF-8 and NUL held exactly")
        << QByteArrayList{raw} << raw << u"a\ufffd\ufffdb\ufffd"_s << 1;
    QByteArray largest;
    // Every 80th byte is a line feed, the first at index 79. In 65,507 bytes that makes 818 line
    // feeds and so 819 lines.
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

    QVERIFY(m_window->open());
    const TMemo* memo = m_window->form->Memo1;
    for (const QByteArray& payload : payloads)
        send(payload);
    // Lines and the widget are awaited separately, since the display may be refreshed on a later
    // turn than the one that stores the bytes. With two payloads, the wait also passes over the
    // first.
    QTRY_COMPARE(memo->Lines->GetText(), held);
    QTRY_COMPARE(memo->toPlainText(), shown);
    QCOMPARE(memo->toPlainText().count(u'\n') + 1, lines);
    QCOMPARE(m_window->shown, QStringList());
}

void ReceiveTest::typedTextIsReplacedByNextDatagram()
{
    QVERIFY(m_window->open());
    TMemo* memo = m_window->form->Memo1;
    memo->setFocus();
    // Ctrl+End puts the cursor behind the starting text, so the typed characters are added to it.
    // The check below shows that typing reaches Lines too.
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo, u" typed"_s);
    QCOMPARE(memo->Lines->GetText(), "Memo1 typed");

    send("from the network");
    QTRY_COMPARE(memo->Lines->GetText(), "from the network");
    QTRY_COMPARE(memo->toPlainText(), u"from the network"_s);
}

void ReceiveTest::serverTurnQueuedBeforeRefreshShares()
{
    QVERIFY(m_window->open());
    TMemo* memo = m_window->form->Memo1;
    // One datagram per turn: the second comes in the turn that the first one's turn queues.
    m_window->form->IdUDPServer1->setTurnBudget(1, TIdUDPServer::maxTimePerTurn);
    // Made after the window has opened, so that only changes caused by the two datagrams are
    // counted.
    QSignalSpy refreshes(memo, &QPlainTextEdit::textChanged);
    // Both are sent before the event loop runs again, so the second is already waiting when the
    // first is handled.
    send("first");
    send("second");
    QTRY_COMPARE(memo->toPlainText(), u"second"_s);
    // One change for two datagrams: the second is taken before the first has been drawn, and a
    // single refresh shows the newer text.
    QCOMPARE(refreshes.count(), 1);
    QCOMPARE(memo->Lines->GetText(), "second");
}

void ReceiveTest::takenPortIsShownAndWindowStillSends_data()
{
    QTest::addColumn<QHostAddress>("holderAddress");
    QTest::newRow("on the local address") << TestNetwork::localAddress();
    // A holder on every address also blocks a bind to the one local address.
    QTest::newRow("on every address") << QHostAddress(QHostAddress::AnyIPv4);
}

void ReceiveTest::takenPortIsShownAndWindowStillSends()
{
    QFETCH(QHostAddress, holderAddress);

    QUdpSocket holder;
    // Bound before the window opens, and without sharing, so that the server's own bind to this
    // port has to fail.
    QVERIFY(holder.bind(holderAddress, TestNetwork::listeningPort, QAbstractSocket::DontShareAddress));
    QVERIFY(m_window->open());
    TForm1& form = *m_window->form;
    const QStringList& shown = m_window->shown;
    QTRY_COMPARE(shown.size(), 1);
    const QString where = TestNetwork::localAddress().toString() + u" port "_s
        + QString::number(TestNetwork::listeningPort);
    QVERIFY2(shown.first().contains(where), qPrintable(shown.first()));
    QVERIFY(!form.IdUDPServer1->GetActive());

    // The rest shows that sending does not depend on the server: the window sends to the fixture's
    // receiver while its own port is taken.
    QVERIFY(m_window->listen());
    QTest::keyClicks(form.Edit1, u"127.0.0.1"_s);
    QTest::keyClicks(form.Edit2, QString::number(m_window->receiver.localPort()));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(m_window->nextDatagram(), "Edit3");
    // Still the one message from start-up: sending has added none.
    QCOMPARE(shown.size(), 1);
}

void ReceiveTest::floodKeepsWindowAnswering()
{
    QVERIFY(m_window->open());
    TForm1& form = *m_window->form;
    DeliveryRecorder recorder;
    // The checks need only the last payload and the counters, not the whole flood.
    recorder.keepAll = false;
    recorder.attachTo(*form.IdUDPServer1);

    // The flood keeps itself going: each delivery sends one more datagram, so datagrams wait in the
    // socket at every turn of the loop until the last has been sent. Only a turn that ends at its
    // bound lets the loop answer a timer and a key while most of the flood is still to come.
    constexpr int total = 4 * TIdUDPServer::maxDatagramsPerTurn;
    // A delivery sends at most one more datagram, so no more than 16 wait at a time: at most
    // 22,400 payload bytes, which keeps the socket's buffer from overflowing.
    constexpr int inFlight = 16;
    const QHostAddress localAddress = TestNetwork::localAddress();
    int sent = 0;
    int notSent = 0;
    const auto sendNext = [&] {
        // The number moves on even when a send fails, so no sequence number is used twice and
        // notSent tells of the failure.
        if (m_sender.writeDatagram(floodPayload(sent), localAddress, TestNetwork::listeningPort) < 0)
            ++notSent;
        ++sent;
    };

    int outOfOrder = 0;
    int damaged = 0;
    // Starts below 0, so that datagram 0 counts as in order. The two values after it stay -1 if
    // the timer or the key is never answered.
    int previous = -1;
    int deliveredWhenTimerFired = -1;
    int deliveredWhenKeyArrived = -1;
    // Context of the timer and the connection. Declared after the variables their lambdas refer
    // to, it is destroyed first and cuts both off, even when a check returns early.
    QObject scope;
    recorder.then = [&](QObject* sender, TStream* data, TIdSocketHandle* binding) {
        const QByteArray& payload = recorder.last;
        const int sequence = sequenceOf(payload);
        // Catches repeats and steps back, not gaps; a lost datagram shows as a count that never
        // reaches the total.
        if (sequence <= previous)
            ++outOfOrder;
        if (payload != floodPayload(sequence))
            ++damaged;
        previous = sequence;
        if (sent < total)
            sendNext();
        // Timer and key are queued from inside the first delivery, so neither can be answered
        // until the server's turn ends.
        if (recorder.count == 1) {
            QTimer::singleShot(0, &scope, [&] { deliveredWhenTimerFired = recorder.count; });
            QCoreApplication::postEvent(form.Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, u"k"_s));
        }
        // Passes the datagram on to the form's own handler, without which Memo1 would not show the
        // last one.
        form.IdUDPServer1UDPRead(sender, data, binding);
    };
    // The count at the moment the key changes the text tells how far the flood had come.
    connect(form.Edit1, &QLineEdit::textChanged, &scope, [&] { deliveredWhenKeyArrived = recorder.count; });

    for (int i = 0; i < inFlight; ++i)
        sendNext();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count, total, 60000);
    QCOMPARE(notSent, 0);
    QCOMPARE(outOfOrder, 0);
    QCOMPARE(damaged, 0);
    QCOMPARE(recorder.notAtStart, 0);
    // The screen then shows the last datagram.
    QCOMPARE(recorder.last, floodPayload(total - 1));
    QTRY_COMPARE(form.Memo1->toPlainText(), QString::fromLatin1(recorder.last));
    QCOMPARE(form.Memo1->Lines->GetText(), recorder.last);

    // Each was answered within a few turns of the loop, long before the flood's end.
    QVERIFY2(deliveredWhenTimerFired > 0 && deliveredWhenTimerFired < total / 2,
             qPrintable(QString::number(deliveredWhenTimerFired)));
    QVERIFY2(deliveredWhenKeyArrived > 0 && deliveredWhenKeyArrived < total / 2,
             qPrintable(QString::number(deliveredWhenKeyArrived)));
    // Exactly one 'k': the key was neither lost nor entered twice.
    QCOMPARE(form.Edit1->text(), u"k"_s);
    QCOMPARE(m_window->shown, QStringList());
}

TEST_NETWORK_ONLY

QTEST_MAIN(ReceiveTest)
#include "tst_receive.moc"
