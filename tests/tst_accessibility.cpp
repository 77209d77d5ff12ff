// SPDX-License-Identifier: MIT
#include "SpokenNotification.h"
#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"
#include "WindowTestCase.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWindow>

#include <optional>

using namespace Qt::StringLiterals;

// The window as a screen reader and a keyboard-only user meet it: what each control announces,
// and a message sent without touching the mouse.
class AccessibilityTest : public WindowTestCase {
    Q_OBJECT

public:
    AccessibilityTest()
        : WindowTestCase(Start::ListeningWindowOpen)
    {
    }

private slots:
    void controlsAnnounceThemselves_data();
    void controlsAnnounceThemselves();
    void keyboardAloneSendsMessage_data();
    void keyboardAloneSendsMessage();
    void pressActionSendsMessage();
    void announcementLeavesWindowAsItWas();

private:
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString& text);
    QString focusName() const;
};

// Keys go to the window, as the keyboard's do, and Qt routes them to the focused control.
void AccessibilityTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_form->windowHandle(), key, modifiers);
}

void AccessibilityTest::type(const QString& text)
{
    for (const QChar character : text)
        QTest::keyClick(m_form->windowHandle(), character.toLatin1());
}

QString AccessibilityTest::focusName() const
{
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"<no focus>"_s;
}

void AccessibilityTest::controlsAnnounceThemselves_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("description");

    // The names and descriptions are the README's.
    QTest::newRow("Memo1") << u"Memo1"_s << QAccessible::EditableText << u"Received text"_s << u"Memo1"_s
                           << u"Shows the text of the last datagram received on port 9000"_s;
    QTest::newRow("Edit1") << u"Edit1"_s << QAccessible::EditableText << u"Host"_s << QString()
                           << u"Host name or address to send the message to"_s;
    QTest::newRow("Edit2") << u"Edit2"_s << QAccessible::EditableText << u"Port"_s << QString()
                           << u"UDP port to send the message to"_s;
    QTest::newRow("Button1") << u"Button1"_s << QAccessible::Button << u"Connect"_s << QString()
                             << u"Sends the message as one UDP datagram to the host and port"_s;
    QTest::newRow("Edit3") << u"Edit3"_s << QAccessible::EditableText << u"Message"_s << u"Edit3"_s
                           << u"Text that Connect sends"_s;
}

void AccessibilityTest::controlsAnnounceThemselves()
{
    QFETCH(QString, control);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, description);

    auto* widget = m_form->findChild<QWidget*>(control);
    QVERIFY(widget);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), role);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->text(QAccessible::Value), value);
    QCOMPARE(accessible->text(QAccessible::Description), description);

    // A screen reader walks the window's tree; the control must be in it, under the window.
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(m_form);
    QVERIFY(window);
    QVERIFY(window->indexOfChild(accessible) >= 0);
    QCOMPARE(accessible->parent(), window);
}

void AccessibilityTest::keyboardAloneSendsMessage_data()
{
    QTest::addColumn<Qt::Key>("pressKey");
    // Held down, a key repeats: the window system gives a release and a press marked as repeated
    // each time, until the real release. However long it is held, one message is sent.
    QTest::addColumn<int>("repeats");
    QTest::newRow("Space") << Qt::Key_Space << 0;
    QTest::newRow("Return") << Qt::Key_Return << 0;
    QTest::newRow("keypad Enter") << Qt::Key_Enter << 0;
    QTest::newRow("Space held") << Qt::Key_Space << 5;
    QTest::newRow("Return held") << Qt::Key_Return << 5;
    QTest::newRow("keypad Enter held") << Qt::Key_Enter << 5;
}

void AccessibilityTest::keyboardAloneSendsMessage()
{
    QFETCH(Qt::Key, pressKey);
    QFETCH(int, repeats);

    // The window opens with the focus on the first control of the tab order.
    QTRY_COMPARE(focusName(), u"Memo1"_s);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), u"Edit1"_s);
    type(u"127.0.0.1"_s);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), u"Edit2"_s);
    type(QString::number(m_window->receiver.localPort()));
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), u"Button1"_s);
    press(Qt::Key_Tab);
    QCOMPARE(focusName(), u"Edit3"_s);
    // Tabbing into a field selects its text, so typing replaces the stored "Edit3".
    type(u"typed blind"_s);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focusName(), u"Button1"_s);
    QWindow* window = m_form->windowHandle();
    const QString text = pressKey == Qt::Key_Space ? u" "_s : u"\r"_s;
    qt_handleKeyEvent(window, QEvent::KeyPress, pressKey, Qt::NoModifier, text);
    for (int i = 0; i < repeats; ++i) {
        qt_handleKeyEvent(window, QEvent::KeyRelease, pressKey, Qt::NoModifier, text, true);
        qt_handleKeyEvent(window, QEvent::KeyPress, pressKey, Qt::NoModifier, text, true);
    }
    qt_handleKeyEvent(window, QEvent::KeyRelease, pressKey, Qt::NoModifier, text);

    QCOMPARE(m_window->nextDatagram(), "typed blind");
    QVERIFY(!m_window->receiver.hasPendingDatagrams());
    QCOMPARE(m_window->shown, QStringList());
    QCOMPARE(m_form->Edit1->GetText(), "127.0.0.1");
    QCOMPARE(focusName(), u"Button1"_s);
}

void AccessibilityTest::pressActionSendsMessage()
{
    m_form->Edit1->SetText("127.0.0.1");
    m_form->Edit2->SetText(QByteArray::number(m_window->receiver.localPort()));
    m_form->Edit3->SetText("pressed by a screen reader");

    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(m_form->Button1);
    QVERIFY(button);
    QAccessibleActionInterface* actions = button->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());

    QCOMPARE(m_window->nextDatagram(), "pressed by a screen reader");
    QCOMPARE(m_window->shown, QStringList());
}

void AccessibilityTest::announcementLeavesWindowAsItWas()
{
    QTRY_COMPARE(focusName(), u"Memo1"_s);
    const QImage before = m_form->grab().toImage();
    auto* notification = m_form->findChild<SpokenNotification*>();
    QVERIFY(notification);
    QVERIFY(notification->isHidden());

    notification->speak(u"a datagram arrived"_s);

    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(notification);
    QVERIFY(spoken);
    QCOMPARE(spoken->role(), QAccessible::Notification);
    QCOMPARE(spoken->text(QAccessible::Name), u"Datagram"_s);
    QVERIFY(!spoken->state().invisible);
    // The text in a label child, where a screen reader takes speech and braille from; neither
    // draws (the pixels below) nor takes the focus.
    QCOMPARE(spoken->childCount(), 1);
    QAccessibleInterface* label = spoken->child(0);
    QCOMPARE(label->role(), QAccessible::StaticText);
    QCOMPARE(label->text(QAccessible::Name), u"a datagram arrived"_s);
    QVERIFY(!label->state().invisible);
    QVERIFY(!label->state().focusable);
    QCOMPARE(QAccessible::queryAccessibleInterface(m_form)->indexOfChild(spoken) >= 0, true);
    QCOMPARE(m_form->grab().toImage(), before);
    QCOMPARE(focusName(), u"Memo1"_s);
    // Tab goes round the five controls as before, and never to the notification.
    QStringList tabOrder;
    for (int i = 0; i < 6; ++i) {
        press(Qt::Key_Tab);
        tabOrder.append(focusName());
    }
    QCOMPARE(tabOrder, (QStringList{u"Edit1"_s, u"Edit2"_s, u"Button1"_s, u"Edit3"_s, u"Memo1"_s, u"Edit1"_s}));
}

TEST_NETWORK_ONLY

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
