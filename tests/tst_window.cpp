// SPDX-License-Identifier: MIT
#include "TApplication.h"
#include "TestNetwork.h"
#include "Typing.h"
#include "Unit1.h"
#include "WindowTestCase.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

// The main window, driven as a user drives it: typing into the fields and clicking "Connect".
class WindowTest : public WindowTestCase {
    Q_OBJECT

public:
    WindowTest()
        : WindowTestCase(Start::WindowOpen)
    {
    }

private slots:
    void startsAsStored();
    void controlsSitWhereStored_data();
    void controlsSitWhereStored();
    void tabMovesFocusInStoredOrder();

    void clickSendsMessageAsOneDatagram_data();
    void clickSendsMessageAsOneDatagram();
    void changedMessageGoesToSameDestination();

    void failedClickShowsMessageAndSendsNothing_data();
    void failedClickShowsMessageAndSendsNothing();

    void hostAndPortKeepFirstLineOfWhatIsPutIn_data();
    void hostAndPortKeepFirstLineOfWhatIsPutIn();

private:
    void fillIn(const QString& host, quint16 port, const QString& message);
};

// Empties each field before filling it, since the fields keep what they held: Edit3 starts out
// with the text "Edit3", which would otherwise mix with the message. Edit1 takes the host, Edit2
// the port.
void WindowTest::fillIn(const QString& host, quint16 port, const QString& message)
{
    m_form->Edit1->clear();
    QTest::keyClicks(m_form->Edit1, host);
    m_form->Edit2->clear();
    QTest::keyClicks(m_form->Edit2, QString::number(port));
    m_form->Edit3->clear();
    if (message.size() > 100)
        m_form->Edit3->setText(message); // Typing tens of thousands of characters adds nothing.
    else
        typeText(m_form->Edit3, message);
}

void WindowTest::startsAsStored()
{
    QCOMPARE(m_form->objectName(), u"Form1"_s);
    QCOMPARE(m_form->windowTitle(), u"Form1"_s);
    QCOMPARE(m_form->Memo1->toPlainText(), u"Memo1"_s);
    QCOMPARE(m_form->Memo1->Lines->GetText(), "Memo1");
    QCOMPARE(m_form->Edit1->GetText(), "");
    QCOMPARE(m_form->Edit2->GetText(), "");
    QCOMPARE(m_form->Edit3->GetText(), "Edit3");
    QCOMPARE(m_form->Button1->text(), u"Connect"_s);
    QCOMPARE(m_form->font().pixelSize(), 11);
    // The stored size includes the window frame that it was designed with, so designFrame is taken
    // off to get the inner area that size() reports.
    QCOMPARE(m_form->size(), QSize(330, 191) - TForm::designFrame);

    QVERIFY(!m_form->IdUDPClient1->GetActive());
    QCOMPARE(m_form->IdUDPClient1->GetHost(), "");
    QCOMPARE(m_form->IdUDPClient1->GetPort(), 0);
    // The stored layout wires no window-level event; the window's construction has set the server
    // up to listen on the local address all the same.
    QFile layout(u":/layouts/TFORM1"_s);
    QVERIFY(layout.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(layout.readAll()).object();
    // A file that does not parse would give an empty object, which holds no "events" either; the
    // class name shows that the layout was really read.
    QCOMPARE(stored.value(u"class"_s).toString(), u"TForm1"_s);
    QVERIFY(!stored.contains(u"events"_s));
    QVERIFY(m_form->IdUDPServer1->GetActive());
    QCOMPARE(m_form->IdUDPServer1->bindings().size(), 1);
    QCOMPARE(m_form->IdUDPServer1->bindings().first()->GetIP(), TestNetwork::localIPv4);
    QCOMPARE(m_form->IdUDPServer1->bindings().first()->GetPort(), int(TestNetwork::listeningPort));
    // With the default port still 0, the listening port comes from the binding alone.
    QCOMPARE(m_form->IdUDPServer1->GetDefaultPort(), 0);
    QCOMPARE(m_form->IdIPWatch1->property("HistoryFilename").toString(), u"iphist.dat"_s);
    QVERIFY(!m_form->IdIPWatch1->property("Active").toBool());

    // Every component belongs to the window.
    for (QObject* component :
         std::initializer_list<QObject*>{m_form->IdUDPServer1, m_form->IdUDPClient1, m_form->Edit1, m_form->Edit2,
                                         m_form->Button1, m_form->Memo1, m_form->IdIPWatch1, m_form->Edit3})
        QCOMPARE(component->parent(), m_form);
}

void WindowTest::controlsSitWhereStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Memo1") << u"Memo1"_s << QRect(40, 8, 185, 89);
    QTest::newRow("Edit1") << u"Edit1"_s << QRect(40, 104, 121, 21);
    QTest::newRow("Edit2") << u"Edit2"_s << QRect(168, 104, 121, 21);
    QTest::newRow("Button1") << u"Button1"_s << QRect(232, 8, 65, 41);
    QTest::newRow("Edit3") << u"Edit3"_s << QRect(40, 128, 121, 21);
}

void WindowTest::controlsSitWhereStored()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    const auto* control = m_form->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    // isVisible() is true just when the control and its parents up to the window are shown, so a
    // hidden window would fail here too.
    QVERIFY(control->isVisible());
}

void WindowTest::tabMovesFocusInStoredOrder()
{
    m_form->Memo1->setFocus();
    // Focus arrives once the window is active, which may take some turns of the event loop; the
    // Tab presses need a known starting point.
    QTRY_COMPARE(QApplication::focusWidget(), m_form->Memo1);
    // Five presses from Memo1 lead through the four other controls and back to Memo1, which shows
    // that the order is a closed ring.
    const QStringList expected{u"Edit1"_s, u"Edit2"_s, u"Button1"_s, u"Edit3"_s, u"Memo1"_s};
    QStringList visited;
    for (int step = 0; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(visited, expected);
    QCOMPARE(m_form->Memo1->Lines->GetText(), "Memo1"); // Tab moved on, it typed nothing.
}

// The receiver's address is separate from the typed host because the host may be a name, and the
// payload from the message because characters and bytes differ.
void WindowTest::clickSendsMessageAsOneDatagram_data()
{
    QTest::addColumn<QString>("receiverAddress");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("clicks");

    QTest::newRow("ascii") << u"127.0.0.1"_s << u"127.0.0.1"_s << u"hello there"_s << "hello there"_ba << 1;
    QTest::newRow("empty message, empty payload") << u"127.0.0.1"_s << u"127.0.0.1"_s << QString() << QByteArray() << 1;
    // Seven characters become ten bytes, as é takes two and € three.
    QTest::newRow("non-ascii as UTF-8 bytes")
        << u"127.0.0.1"_s << u"127.0.0.1"_s << u"héllo €"_s << "h\xc3\xa9llo \xe2\x82\xac"_ba << 1;
    // Below the 65507 bytes that an IPv4 datagram can carry, so it must arrive whole; fillIn sets
    // a text this long without typing it.
    const QByteArray large(60000, 'x');
    QTest::newRow("60,000 bytes") << u"127.0.0.1"_s << u"127.0.0.1"_s << QString::fromLatin1(large) << large << 1;
    QTest::newRow("two clicks, two datagrams") << u"127.0.0.1"_s << u"127.0.0.1"_s << u"again"_s << "again"_ba << 2;
    QTest::newRow("IPv6 loopback") << u"::1"_s << u"::1"_s << u"over six"_s << "over six"_ba << 1;
    QTest::newRow("name") << u"127.0.0.1"_s << u"localhost"_s << u"by name"_s << "by name"_ba << 1;
}

void WindowTest::clickSendsMessageAsOneDatagram()
{
    QFETCH(QString, receiverAddress);
    QFETCH(QString, host);
    QFETCH(QString, message);
    QFETCH(QByteArray, payload);
    QFETCH(int, clicks);

    QVERIFY(m_window->listen(QHostAddress(receiverAddress)));
    fillIn(host, m_window->receiver.localPort(), message);
    // All clicks are made before the first read, so two datagrams wait together and must come out
    // as two, not joined or replaced.
    for (int click = 0; click < clicks; ++click)
        QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    for (int click = 0; click < clicks; ++click)
        QCOMPARE(m_window->nextDatagram(), payload);
    QCOMPARE(m_window->shown, QStringList());
    QVERIFY(m_form->IdUDPClient1->GetActive());
    QCOMPARE(m_form->IdUDPClient1->GetHost(), host.toUtf8());
    QCOMPARE(m_form->IdUDPClient1->GetPort(), int(m_window->receiver.localPort()));
}

void WindowTest::changedMessageGoesToSameDestination()
{
    QVERIFY(m_window->listen());
    fillIn(u"127.0.0.1"_s, m_window->receiver.localPort(), u"first"_s);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(m_window->nextDatagram(), "first");

    // Just the message is replaced; host and port stay as typed, so the next send must pick up the
    // new text and still reach the same receiver.
    m_form->Edit3->clear();
    QTest::keyClicks(m_form->Edit3, u"second"_s);
    m_form->Button1->setFocus();
    // Return and Space on the focused button count as clicks. The second one sends "second" again,
    // as sending does not use up the message.
    QTest::keyClick(m_form->Button1, Qt::Key_Return);
    QCOMPARE(m_window->nextDatagram(), "second");
    QTest::keyClick(m_form->Button1, Qt::Key_Space);
    QCOMPARE(m_window->nextDatagram(), "second");
}

// badPort marks port texts that are no number at all, for which the test also checks the state the
// client is left in; 70000 and -1 are numbers, but out of range.
void WindowTest::failedClickShowsMessageAndSendsNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("badPort");
    QTest::addColumn<QString>("shownPart");

    QTest::newRow("empty port") << u"127.0.0.1"_s << QString() << "hi"_ba << true << u"''"_s;
    QTest::newRow("port not a number") << u"127.0.0.1"_s << u"abc"_s << "hi"_ba << true << u"'abc'"_s;
    QTest::newRow("port above range") << u"127.0.0.1"_s << u"70000"_s << "hi"_ba << false << u"70000"_s;
    QTest::newRow("negative port") << u"127.0.0.1"_s << u"-1"_s << "hi"_ba << false << u"-1"_s;
    // "*" stands for the receiver's port, which is known at run time; with a good port, the host
    // alone is at fault.
    QTest::newRow("unresolvable host") << u"no-such-host.invalid"_s << u"*"_s << "hi"_ba << false
                                       << u"no-such-host.invalid"_s;
    // One byte too many: 65535 less 20 bytes of IP header and 8 of UDP header leaves 65507, and
    // the message has to name the 65508 that was tried.
    QTest::newRow("message over datagram limit")
        << u"127.0.0.1"_s << u"*"_s << QByteArray(TIdUDPClient::maxPayloadIPv4 + 1, 'm') << false << u"65508"_s;
}

void WindowTest::failedClickShowsMessageAndSendsNothing()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QByteArray, message);
    QFETCH(bool, badPort);
    QFETCH(QString, shownPart);

    QVERIFY(m_window->listen());
    const QString receiverPort = QString::number(m_window->receiver.localPort());
    // A good click first, so that the port the client keeps after a bad one is known.
    fillIn(u"127.0.0.1"_s, m_window->receiver.localPort(), u"before"_s);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(m_window->nextDatagram(), "before");

    m_form->Edit1->setText(host);
    m_form->Edit2->setText(port == u"*" ? receiverPort : port);
    m_form->Edit3->SetText(message);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QTRY_COMPARE(m_window->shown.size(), 1);
    QVERIFY2(m_window->shown.first().contains(shownPart), qPrintable(m_window->shown.first()));
    // The good click left the client open, so the failed one has closed it before giving up on the
    // port; the client keeps the earlier port because the text yielded no new number.
    if (badPort) {
        QVERIFY(!m_form->IdUDPClient1->GetActive());
        QCOMPARE(m_form->IdUDPClient1->GetHost(), host.toUtf8());
        QCOMPARE(m_form->IdUDPClient1->GetPort(), int(m_window->receiver.localPort()));
    }

    // The window still sends, and the failed click sent nothing before this datagram.
    fillIn(u"127.0.0.1"_s, m_window->receiver.localPort(), u"after"_s);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    // Datagrams keep their order on the loopback, so one from the failed click would be read here
    // in place of "after".
    QCOMPARE(m_window->nextDatagram(), "after");
    QVERIFY(!m_window->receiver.hasPendingDatagrams());
    QCOMPARE(m_window->shown.size(), 1);
}

void WindowTest::hostAndPortKeepFirstLineOfWhatIsPutIn_data()
{
    // The field, how the text is put into it, the text ("PORT" stands for the receiver's port),
    // the text that the field then holds, and the payload that a click sends.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QByteArray>("payload");
    // The message field is left alone in the rows for Edit1 and Edit2, so they send its stored
    // text, "Edit3".
    QTest::newRow("port pasted with a line break")
        << u"Edit2"_s << u"paste"_s << u"PORT\n"_s << u"PORT"_s << "Edit3"_ba;
    // The second line must be dropped, not joined on: port 40000 would otherwise turn into 400009.
    QTest::newRow("port dropped with more lines")
        << u"Edit2"_s << u"drop"_s << u"PORT\r\n9\n"_s << u"PORT"_s << "Edit3"_ba;
    // U+2029, the paragraph separator, counts as a line break as well.
    QTest::newRow("port set with a line break") << u"Edit2"_s << u"set"_s << u"PORT\u2029"_s << u"PORT"_s << "Edit3"_ba;
    QTest::newRow("host pasted from a terminal")
        << u"Edit1"_s << u"paste"_s << u"127.0.0.1\r\n"_s << u"127.0.0.1"_s << "Edit3"_ba;
    QTest::newRow("host pasted amid its text")
        << u"Edit1"_s << u"paste amid"_s << u"0.0.\n9"_s << u"127.0.0.1"_s << "Edit3"_ba;
    QTest::newRow("message keeps its lines")
        << u"Edit3"_s << u"paste"_s << u"two\nlines\n"_s << u"two\nlines\n"_s << "two\nlines\n"_ba;
}

// An address copied from a terminal often ends with a line break; the host and port fields hold
// what they show, and the message field exactly what it was given.
void WindowTest::hostAndPortKeepFirstLineOfWhatIsPutIn()
{
    QFETCH(QString, field);
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(QString, held);
    QFETCH(QByteArray, payload);
    QVERIFY(m_window->listen());
    const QString port = QString::number(m_window->receiver.localPort());
    text.replace(u"PORT"_s, port);
    held.replace(u"PORT"_s, port);
    // Both fields start valid, so a click can send whichever field is tested; that field is then
    // emptied.
    m_form->Edit1->setText(u"127.0.0.1"_s);
    m_form->Edit2->setText(port);
    auto* edit = m_form->findChild<TEdit*>(field);
    QVERIFY(edit);
    edit->clear();

    if (how == u"paste amid") {
        edit->setText(u"127.1"_s);
        edit->setCursorPosition(4);
    }
    if (how.startsWith(u"paste")) {
        // The paste goes through the clipboard and the platform's key sequence, as a user's does,
        // so it takes the field's own paste handling and not setText.
        QGuiApplication::clipboard()->setText(text);
        edit->setFocus();
        QTest::keySequence(edit, QKeySequence::Paste);
    } else if (how == u"drop") {
        // sendEvent returns after the field has handled the event, so the data may live on the
        // stack. The enter comes before the drop, as in a real drag.
        QMimeData dropped;
        dropped.setText(text);
        const QPointF inside(edit->rect().center());
        QDragEnterEvent enter(inside.toPoint(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &enter);
        QDropEvent drop(inside, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &drop);
    } else {
        edit->setText(text);
    }
    QCOMPARE(edit->text(), held);

    // The datagram proves that the kept text works as a host or port, not just that it looks
    // right.
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(m_window->nextDatagram(), payload);
    QCOMPARE(m_window->shown, QStringList());
}

TEST_NETWORK_ONLY

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
