// SPDX-License-Identifier: MIT
#include "BoxAnswerer.h"
#include "Datagrams.h"
#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"
#include "WindowTestCase.h"

#include <QApplication>
#include <QTest>
#include <QUdpSocket>

#include <optional>

using namespace Qt::StringLiterals;

// Odd and hostile input typed into the window: every case ends either in one datagram with exactly
// the expected bytes or in a clear message, nothing partial is sent, and the window goes on working.
class BadInputTest : public WindowTestCase {
    Q_OBJECT

public:
    // The cases start with the window already open.
    BadInputTest()
        : WindowTestCase(Start::WindowOpen)
    {
    }

private slots:
    // Each row expects either an arrival, with receiver set and shown empty, or a message, with
    // receiver empty and shown set.
    void oddInputEndsInDatagramOrMessage_data();
    void oddInputEndsInDatagramOrMessage();
    void failingClicksNeverStackMessageBoxes();

private:
    // Not a slot, so Qt Test does not take it for a test.
    void click(const QString& host, const QString& port, const QByteArray& message);
};

// Fills in the three fields and presses the button, as a user would, so the input passes through
// the window's own handling.
void BadInputTest::click(const QString& host, const QString& port, const QByteArray& message)
{
    m_form->Edit1->setText(host);
    m_form->Edit2->setText(port);
    m_form->Edit3->SetText(message);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
}

void BadInputTest::oddInputEndsInDatagramOrMessage_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("receiver"); // where the datagram must arrive; empty: a message instead
    QTest::addColumn<QString>("shown"); // a part of the message shown

    const QString v4 = u"127.0.0.1"_s;
    // The quotes are part of the expected message: with nothing between them they show that the
    // port was empty, and in the next rows they make stray spaces visible.
    QTest::newRow("port empty") << v4 << QString() << "m"_ba << QString() << u"''"_s;
    QTest::newRow("port leading space") << v4 << u" 9000"_s << "m"_ba << QString() << u"' 9000'"_s;
    QTest::newRow("port trailing space") << v4 << u"9000 "_s << "m"_ba << QString() << u"'9000 '"_s;
    // A leading plus sign is accepted as part of the number, so this one is sent to port 9000.
    QTest::newRow("port with plus") << v4 << u"+9000"_s << "plus"_ba << v4 << QString();
    QTest::newRow("port in hex") << v4 << u"0x10"_s << "m"_ba << QString() << u"'0x10'"_s;
    QTest::newRow("port in exponent form") << v4 << u"1e3"_s << "m"_ba << QString() << u"'1e3'"_s;
    // Too large for an int, so it is refused as text that is not a number and quoted, while 65536
    // below can be read and gets the message about the range.
    QTest::newRow("port beyond int") << v4 << u"99999999999"_s << "m"_ba << QString() << u"'99999999999'"_s;
    QTest::newRow("port negative") << v4 << u"-1"_s << "m"_ba << QString() << u"between 1 and 65535"_s;
    QTest::newRow("port zero") << v4 << u"0"_s << "m"_ba << QString() << u"between 1 and 65535"_s;
    QTest::newRow("port above range") << v4 << u"65536"_s << "m"_ba << QString() << u"between 1 and 65535"_s;

    QTest::newRow("host empty") << QString() << u"9000"_s << "m"_ba << QString() << u"no host"_s;
    QTest::newRow("host a space") << u" "_s << u"9000"_s << "m"_ba << QString() << u"' '"_s;
    QTest::newRow("host IPv6 literal") << u"::1"_s << u"9000"_s << "six"_ba << u"::1"_s << QString();
    // The brackets are taken off, and the datagram arrives at the same address as without them.
    QTest::newRow("host IPv6 in brackets") << u"[::1]"_s << u"9000"_s << "brackets"_ba << u"::1"_s << QString();
    QTest::newRow("host octet out of range") << u"256.1.1.1"_s << u"9000"_s << "m"_ba << QString() << u"'256.1.1.1'"_s;
    QTest::newRow("host 300 characters") << QString(300, u'a') << u"9000"_s << "m"_ba << QString() << u"aaaa"_s;
    QTest::newRow("host with trailing space")
        << u"localhost "_s << u"9000"_s << "m"_ba << QString() << u"'localhost '"_s;

    // The largest message that must still arrive whole; one byte more must give a message naming
    // its size, 65508.
    QTest::newRow("message at the datagram limit")
        << v4 << u"9000"_s << QByteArray(TIdUDPClient::maxPayloadIPv4, 'x') << v4 << QString();
    QTest::newRow("message one byte over the limit")
        << v4 << u"9000"_s << QByteArray(TIdUDPClient::maxPayloadIPv4 + 1, 'x') << QString() << u"65508"_s;
}

// Clicks once with the odd input and checks its outcome, then clicks again with good input to show
// that nothing was left behind.
void BadInputTest::oddInputEndsInDatagramOrMessage()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QByteArray, message);
    QFETCH(QString, receiver);
    QFETCH(QString, shown);

    // Loopback receivers on port 9000: the window's own server listens on the test address only.
    QUdpSocket receiver4;
    QVERIFY2(receiver4.bind(QHostAddress::LocalHost, 9000), qPrintable(receiver4.errorString()));
    QUdpSocket receiver6;
    QVERIFY2(receiver6.bind(QHostAddress::LocalHostIPv6, 9000), qPrintable(receiver6.errorString()));
    // Chosen by the row's address; in the rows that expect a message it is not read.
    QUdpSocket& expected = receiver == u"::1" ? receiver6 : receiver4;

    click(host, port, message);
    if (receiver.isEmpty()) {
        // Exactly one message: none would hide the failure, and two would tell it twice.
        QTRY_COMPARE(m_window->shown.size(), 1);
        QVERIFY2(m_window->shown.first().contains(shown), qPrintable(m_window->shown.first()));
    } else {
        QCOMPARE(nextDatagram(expected), message);
        // A datagram that was sent must not be reported as failed as well.
        QCOMPARE(m_window->shown, QStringList());
    }

    // The window still works, and nothing else arrived before the next good datagram.
    click(u"127.0.0.1"_s, u"9000"_s, "after"_ba);
    // Datagrams are read in the order they arrived, so one wrongly sent by the first click would
    // come out here in place of "after".
    QCOMPARE(nextDatagram(receiver4), "after");
    QVERIFY(!receiver4.hasPendingDatagrams());
    // The good datagram went to IPv4, so anything waiting here would be a second one from the
    // first click.
    QVERIFY(!receiver6.hasPendingDatagrams());
}

// The empty port makes each click fail. Each box must be closed before the next click, so at most
// one is open at a time.
void BadInputTest::failingClicksNeverStackMessageBoxes()
{
    Application->setExceptionDisplay({}); // the real message box
    // Counted before the first box, to be compared at the end; hidden windows count too, so a box
    // closed but kept would be noticed.
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    BoxAnswerer answerer;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        // The number of the click is given on failure, which tells a box that never came from one
        // that stopped coming after many.
        QVERIFY2(answerer.answersBoxShownBy([&] { click(u"127.0.0.1"_s, QString(), "m"_ba); }),
                 qPrintable(u"click %1"_s.arg(attempt)));
    }
    QCOMPARE(answerer.answered, 1000);
    QCOMPARE(answerer.mostOpen, 1);
    // Tried repeatedly, as a box may be freed only once the event loop runs again.
    QTRY_COMPARE(QApplication::topLevelWidgets().size(), windowsBefore); // every box was freed
}

TEST_NETWORK_ONLY

QTEST_MAIN(BadInputTest)
#include "tst_bad_input.moc"
