// SPDX-License-Identifier: MIT
#include "AnnouncementPacer.h"
#include "MemoAnnouncer.h"
#include "PacingClock.h"
#include "SpokenNotification.h"
#include "TApplication.h"
#include "TestNetwork.h"
#include "TMemo.h"
#include "Typing.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace {

// Time moves only when the test moves it, and a wake-up call comes when its time is passed.
class FakeClock : public PacingClock {
public:
    milliseconds now() const override { return m_now; }
    void wakeAfter(milliseconds delay, std::function<void()> wake) override
    {
        m_wakes.emplace(m_now + delay, std::move(wake));
    }

    void advanceTo(milliseconds time)
    {
        while (!m_wakes.empty() && m_wakes.begin()->first <= time) {
            auto node = m_wakes.extract(m_wakes.begin());
            m_now = node.key();
            node.mapped()();
        }
        m_now = time;
    }

private:
    milliseconds m_now{0};
    std::multimap<milliseconds, std::function<void()>> m_wakes;
};

// A text offered at a time, or, without a text, the offered text withdrawn.
struct Step {
    int at;
    std::optional<QString> offered;
};

struct Announced {
    int at;
    QString text;
    bool operator==(const Announced&) const = default;
};

}

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<Announced>)

namespace QTest {
template <>
char* toString(const Announced& announced)
{
    return qstrdup(qPrintable(u"%1 ms: '%2'"_s.arg(announced.at).arg(announced.text)));
}
}

// Announcing the texts that a memo shows: how often, what is said, and to whom.
class AnnouncementTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void pacerAnnouncesLatestTextAtMostOncePerInterval_data();
    void pacerAnnouncesLatestTextAtMostOncePerInterval();
    void spokenTextIsBeginningOnOneLine_data();
    void spokenTextIsBeginningOnOneLine();
    void shownTextIsAnnouncedWhereverFocusIs_data();
    void shownTextIsAnnouncedWhereverFocusIs();
    void nothingIsAnnouncedWithoutScreenReaderOrActiveWindow_data();
    void nothingIsAnnouncedWithoutScreenReaderOrActiveWindow();
    void userEditWithdrawsWaitingText();
};

void AnnouncementTest::pacerAnnouncesLatestTextAtMostOncePerInterval_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<Announced>>("announced");

    QTest::newRow("first text at once") << QList<Step>{{0, u"a"_s}} << QList<Announced>{{0, u"a"_s}};
    QTest::newRow("text within the interval waits for its end and a quiet spell")
        << QList<Step>{{0, u"a"_s}, {300, u"b"_s}} << QList<Announced>{{0, u"a"_s}, {1100, u"b"_s}};
    QTest::newRow("text at the interval's end at once")
        << QList<Step>{{0, u"a"_s}, {1000, u"b"_s}} << QList<Announced>{{0, u"a"_s}, {1000, u"b"_s}};
    QTest::newRow("text after a quiet interval at once")
        << QList<Step>{{0, u"a"_s}, {1500, u"b"_s}, {2100, u"c"_s}}
        << QList<Announced>{{0, u"a"_s}, {1500, u"b"_s}, {2900, u"c"_s}};
    QTest::newRow("texts replaced while waiting are never said")
        << QList<Step>{{0, u"a"_s}, {100, u"b"_s}, {200, u"c"_s}, {900, u"d"_s}}
        << QList<Announced>{{0, u"a"_s}, {1700, u"d"_s}};
    QTest::newRow("the same text twice is said twice")
        << QList<Step>{{0, u"a"_s}, {10, u"a"_s}} << QList<Announced>{{0, u"a"_s}, {1000, u"a"_s}};
    QTest::newRow("withdrawn text is not said")
        << QList<Step>{{0, u"a"_s}, {500, u"b"_s}, {600, std::nullopt}} << QList<Announced>{{0, u"a"_s}};
    QTest::newRow("after a withdrawn text the next waits for its quiet spell")
        << QList<Step>{{0, u"a"_s}, {500, u"b"_s}, {600, std::nullopt}, {1200, u"c"_s}}
        << QList<Announced>{{0, u"a"_s}, {2000, u"c"_s}};
    QTest::newRow("text after a withdrawn one in the same interval")
        << QList<Step>{{0, u"a"_s}, {300, u"b"_s}, {400, std::nullopt}, {600, u"c"_s}}
        << QList<Announced>{{0, u"a"_s}, {1400, u"c"_s}};
    QTest::newRow("texts closer than the quiet spell: the first and, once they stop, the last")
        << QList<Step>{{0, u"a"_s}, {500, u"b"_s}, {1000, u"c"_s}, {1500, u"d"_s}, {2100, u"e"_s}}
        << QList<Announced>{{0, u"a"_s}, {2900, u"e"_s}};

    // 250 texts, one every 10 ms: the first, and the last one once the flood has stopped.
    QList<Step> flood;
    for (int at = 0; at < 2500; at += 10)
        flood.append({at, QString::number(at)});
    QTest::newRow("flood") << flood << QList<Announced>{{0, u"0"_s}, {3290, u"2490"_s}};

    // 12 s of texts every 500 ms: heard each longest wait while they come, and the last at the end.
    QList<Step> stream;
    for (int at = 0; at <= 12000; at += 500)
        stream.append({at, QString::number(at)});
    QTest::newRow("stream that never pauses")
        << stream << QList<Announced>{{0, u"0"_s}, {5000, u"4500"_s}, {10000, u"9500"_s}, {12800, u"12000"_s}};
}

void AnnouncementTest::pacerAnnouncesLatestTextAtMostOncePerInterval()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<Announced>, announced);

    FakeClock clock;
    QList<Announced> heard;
    AnnouncementPacer pacer(clock, [&](const QString& text) { heard.append({int(clock.now().count()), text}); });
    for (const Step& step : steps) {
        clock.advanceTo(milliseconds(step.at));
        if (step.offered)
            pacer.offer(*step.offered);
        else
            pacer.withdraw();
    }
    clock.advanceTo(milliseconds(steps.last().at) + 10 * AnnouncementPacer::interval);
    QCOMPARE(heard, announced);
}

void AnnouncementTest::spokenTextIsBeginningOnOneLine_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("spoken");

    const QString note = u"…, 65507 characters in all"_s;
    QTest::newRow("short text as it is") << u"hello, world"_s << u"hello, world"_s;
    QTest::newRow("lines one after the other")
        << u"first line\nsecond line\n\n\nlast line\n"_s << u"first line second line last line"_s;
    QTest::newRow("tabs and runs of spaces as one space") << u"  a\t\tb   c  "_s << u"a b c"_s;
    QTest::newRow("empty") << QString() << u"blank"_s;
    QTest::newRow("only line breaks") << u"\n\n \n"_s << u"blank"_s;
    QTest::newRow("replacement characters kept") << u"a\ufffdb"_s << u"a\ufffdb"_s;
    QTest::newRow("200 characters whole") << QString(200, u'x') << QString(200, u'x');
    QTest::newRow("201 characters cut") << QString(201, u'x') << QString(200, u'x') + u"…, 201 characters in all"_s;
    QTest::newRow("largest datagram's run by its beginning") << QString(65507, u'x') << QString(200, u'x') + note;
    QString words;
    while (words.size() < 65507)
        words += u"jumps over "_s;
    words.truncate(65507);
    // The 200th character is in the word "jumps" that begins at 198: it is left out whole.
    QTest::newRow("words cut between words") << words << words.first(197) + note;
    QString lines;
    while (lines.size() < 65507)
        lines += u"line of the log\n"_s;
    lines.truncate(65507);
    // The 200th character is in "the", so the beginning ends with "line of".
    QTest::newRow("lines cut between words") << lines << lines.first(199).replace(u'\n', u' ') + note;
    QTest::newRow("a word longer than half is cut")
        << u"short "_s + QString(300, u'y') << u"short "_s + QString(194, u'y') + u"…, 306 characters in all"_s;
    // U+1F600 is two UTF-16 units; a cut between them would leave half a character.
    const QString smiles = QString(199, u'x') + QString::fromUcs4(U"\U0001F600").repeated(10);
    QTest::newRow("character outside the basic plane never halved")
        << smiles << QString(199, u'x') + u"…, 209 characters in all"_s;
}

void AnnouncementTest::spokenTextIsBeginningOnOneLine()
{
    QFETCH(QString, shown);
    QFETCH(QString, spoken);

    QCOMPARE(MemoAnnouncer::spokenText(shown), spoken);
}

namespace {

// A memo and a line edit in a window of their own, the memo announced with a clock of the test.
struct AnnouncedWindow {
    explicit AnnouncedWindow(bool screenReaderRunning = true)
    {
        memo = new TMemo(&window);
        field = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(memo);
        layout->addWidget(field);
        auto fakeClock = std::make_unique<FakeClock>();
        clock = fakeClock.get();
        announcer = new MemoAnnouncer(
            memo, [screenReaderRunning] { return screenReaderRunning; }, std::move(fakeClock));
        window.show();
    }

    // The text a screen reader is given as the notification shows, or none while it is hidden.
    std::optional<QString> spoken() const
    {
        QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(announcer->notification());
        if (!notification || notification->state().invisible)
            return std::nullopt;
        return notification->text(QAccessible::Name);
    }

    QWidget window;
    TMemo* memo;
    QLineEdit* field;
    FakeClock* clock;
    MemoAnnouncer* announcer;
};

}

void AnnouncementTest::shownTextIsAnnouncedWhereverFocusIs_data()
{
    QTest::addColumn<bool>("focusInMemo");
    QTest::newRow("focus in the memo") << true;
    QTest::newRow("focus in another control") << false;
}

void AnnouncementTest::shownTextIsAnnouncedWhereverFocusIs()
{
    QFETCH(bool, focusInMemo);

    AnnouncedWindow announced;
    QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    (focusInMemo ? static_cast<QWidget*>(announced.memo) : announced.field)->setFocus();
    QWidget* focused = QApplication::focusWidget();

    QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(announced.announcer->notification());
    QVERIFY(notification);
    QCOMPARE(notification->role(), QAccessible::Notification);
    QCOMPARE(announced.spoken(), std::nullopt);

    // The text is announced once the memo shows it, and not before.
    announced.memo->Lines->SetText("first\r\ndatagram");
    QCOMPARE(announced.spoken(), std::nullopt);
    QTRY_COMPARE(announced.memo->toPlainText(), u"first\ndatagram"_s);
    QCOMPARE(announced.spoken(), u"first datagram"_s);

    // Within the second, the next waits; the latest is announced once the second is over and no
    // new text has come for a quiet spell.
    announced.clock->advanceTo(milliseconds(400));
    announced.memo->Lines->SetText("second");
    QTRY_COMPARE(announced.memo->toPlainText(), u"second"_s);
    announced.memo->Lines->SetText("third");
    QTRY_COMPARE(announced.memo->toPlainText(), u"third"_s);
    QCOMPARE(announced.spoken(), u"first datagram"_s);
    announced.clock->advanceTo(milliseconds(400) + AnnouncementPacer::quietSpell);
    QCOMPARE(announced.spoken(), u"third"_s);

    // The announcement takes neither the focus nor any room.
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(announced.announcer->notification()->focusPolicy(), Qt::NoFocus);
    QVERIFY(announced.announcer->notification()->geometry().isEmpty());
}

void AnnouncementTest::nothingIsAnnouncedWithoutScreenReaderOrActiveWindow_data()
{
    QTest::addColumn<bool>("screenReaderRunning");
    QTest::addColumn<bool>("windowActive");
    QTest::newRow("no screen reader") << false << true;
    QTest::newRow("another window active") << true << false;
}

void AnnouncementTest::nothingIsAnnouncedWithoutScreenReaderOrActiveWindow()
{
    QFETCH(bool, screenReaderRunning);
    QFETCH(bool, windowActive);

    AnnouncedWindow announced(screenReaderRunning);
    QWidget other;
    if (!windowActive) {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else {
        QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    }
    QCOMPARE(announced.window.isActiveWindow(), windowActive);

    announced.memo->Lines->SetText("unheard");
    QTRY_COMPARE(announced.memo->toPlainText(), u"unheard"_s);
    announced.clock->advanceTo(10 * AnnouncementPacer::interval);
    QCOMPARE(announced.spoken(), std::nullopt);
}

void AnnouncementTest::userEditWithdrawsWaitingText()
{
    AnnouncedWindow announced;
    QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    announced.memo->setFocus();
    announced.memo->Lines->SetText("first");
    QTRY_COMPARE(announced.spoken(), u"first"_s);

    announced.clock->advanceTo(milliseconds(200));
    announced.memo->Lines->SetText("replaced by typing");
    QTRY_COMPARE(announced.memo->toPlainText(), u"replaced by typing"_s);
    typeText(announced.memo, u"!"_s);
    QCOMPARE(announced.memo->toPlainText(), u"!replaced by typing"_s);
    announced.clock->advanceTo(10 * AnnouncementPacer::interval);
    QCOMPARE(announced.spoken(), u"first"_s);
}

TEST_NETWORK_ONLY

QTEST_MAIN(AnnouncementTest)
#include "tst_announcement.moc"
