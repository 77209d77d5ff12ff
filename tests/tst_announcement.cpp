// SPDX-License-Identifier: MIT
#include "AnnouncementPacer.h"
#include "MemoAnnouncer.h"
#include "PacingClock.h"
#include "SpokenNotification.h"
#include "SpokenText.h"
#include "TApplication.h"
#include "TestNetwork.h"
#include "TextChangeCoalescer.h"
#include "TMemo.h"
#include "Typing.h"

#include <QAccessible>
#include <QLabel>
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
    // Starts at 0 and changes only in advanceTo, so a case gives the same times however slowly the
    // machine runs.
    milliseconds now() const override { return m_now; }
    void wakeAfter(milliseconds delay, std::function<void()> wake) override
    {
        // The call is kept under the absolute time it is due. Even a delay of 0 waits for the next
        // advanceTo, so wake is not called from within wakeAfter. Calls due at the same time run
        // in the order they were asked for.
        m_wakes.emplace(m_now + delay, std::move(wake));
    }

    // Runs the calls due up to and including the given time, in order of time, and then stands at
    // that time. A call due exactly then runs before whatever the test does next at that time.
    // Times are given from the start of the case, in ascending order.
    void advanceTo(milliseconds time)
    {
        // The first entry is looked up afresh each round, because a call may ask for another one
        // that is also due within this advance.
        while (!m_wakes.empty() && m_wakes.begin()->first <= time) {
            // Taken out of the map before it is called, so the call may add new entries freely,
            // and the node keeps the function alive while it runs.
            auto node = m_wakes.extract(m_wakes.begin());
            // While a call runs, the clock shows the time the call was due, not the target time.
            // Times recorded in it are therefore exact, and a delay it asks for counts from there.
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
    // Milliseconds from the start of the case, not from the step before.
    int at;
    std::optional<QString> offered;
};

// What was heard and when, in milliseconds of the fake clock.
struct Announced {
    int at;
    QString text;
    // Comparing two lists of these with QCOMPARE needs equality of the elements.
    bool operator==(const Announced&) const = default;
};

}

// Lets the lists be columns of the test data tables.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<Announced>)

namespace QTest {
// Makes a failed list comparison print the first differing entry readably. Qt Test frees the
// result with delete[], hence qstrdup.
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
    // Qt Test runs the private slots as tests. One whose name ends in _data is not a test: it
    // fills the table for its namesake, which then runs once for each row.
    void pacerAnnouncesLatestTextAtMostOncePerInterval_data();
    void pacerAnnouncesLatestTextAtMostOncePerInterval();
    void spokenTextIsShortAndHonest_data();
    void spokenTextIsShortAndHonest();
    void textChangesAreCoalesced_data();
    void textChangesAreCoalesced();
    void shownTextIsAnnouncedWhereverFocusIs_data();
    void shownTextIsAnnouncedWhereverFocusIs();
    void nothingIsAnnouncedWithoutScreenReaderOrActiveWindow_data();
    void nothingIsAnnouncedWithoutScreenReaderOrActiveWindow();
    void textsArrivedMeanwhileAreToldOnceBack_data();
    void textsArrivedMeanwhileAreToldOnceBack();
    void textWaitingWhenWindowIsLeftIsToldBack();
    void withoutScreenReaderQtsPathIsUntouched();
    void userEditWithdrawsWaitingText();
};

// The expected times follow from an interval of 1000 ms and a quiet spell of 800 ms: a waiting
// text is said at the later of the interval's end and 800 ms after the last offer. A stream
// without such a pause is heard 5000 ms after the last announcement instead.
void AnnouncementTest::pacerAnnouncesLatestTextAtMostOncePerInterval_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<Announced>>("announced");

    QTest::newRow("first text at once") << QList<Step>{{0, u"a"_s}} << QList<Announced>{{0, u"a"_s}};
    // The interval ends at 1000, but the quiet spell after the offer at 300 lasts until 1100, and
    // the later of the two counts.
    QTest::newRow("text within the interval waits for its end and a quiet spell")
        << QList<Step>{{0, u"a"_s}, {300, u"b"_s}} << QList<Announced>{{0, u"a"_s}, {1100, u"b"_s}};
    QTest::newRow("text at the interval's end at once")
        << QList<Step>{{0, u"a"_s}, {1000, u"b"_s}} << QList<Announced>{{0, u"a"_s}, {1000, u"b"_s}};
    // b comes 1500 ms after a and is said at once. c comes 600 ms after b: the interval would end
    // at 2500, the quiet spell at 2100 + 800 = 2900.
    QTest::newRow("text after a quiet interval at once")
        << QList<Step>{{0, u"a"_s}, {1500, u"b"_s}, {2100, u"c"_s}}
        << QList<Announced>{{0, u"a"_s}, {1500, u"b"_s}, {2900, u"c"_s}};
    // Each offer starts the quiet spell anew, so d at 900 moves the announcement to 1700, and b
    // and c are lost.
    QTest::newRow("texts replaced while waiting are never said")
        << QList<Step>{{0, u"a"_s}, {100, u"b"_s}, {200, u"c"_s}, {900, u"d"_s}}
        << QList<Announced>{{0, u"a"_s}, {1700, u"d"_s}};
    // Here the interval decides: the quiet spell would be over at 810, the interval ends at 1000.
    // Equal texts are two datagrams to the listener, so the second is not dropped as a duplicate.
    QTest::newRow("the same text twice is said twice")
        << QList<Step>{{0, u"a"_s}, {10, u"a"_s}} << QList<Announced>{{0, u"a"_s}, {1000, u"a"_s}};
    QTest::newRow("withdrawn text is not said")
        << QList<Step>{{0, u"a"_s}, {500, u"b"_s}, {600, std::nullopt}} << QList<Announced>{{0, u"a"_s}};
    // At 1200 the interval since a is over, yet c is not said at once: b was offered only 700 ms
    // earlier, and withdrawing it does not undo its quiet spell. So c waits until 1200 + 800 =
    // 2000.
    QTest::newRow("after a withdrawn text the next waits for its quiet spell")
        << QList<Step>{{0, u"a"_s}, {500, u"b"_s}, {600, std::nullopt}, {1200, u"c"_s}}
        << QList<Announced>{{0, u"a"_s}, {2000, u"c"_s}};
    // The quiet spell runs from c, the text now waiting: 600 + 800 = 1400, not from b at 300.
    QTest::newRow("text after a withdrawn one in the same interval")
        << QList<Step>{{0, u"a"_s}, {300, u"b"_s}, {400, std::nullopt}, {600, u"c"_s}}
        << QList<Announced>{{0, u"a"_s}, {1400, u"c"_s}};
    // The offers are 500 or 600 ms apart, so no quiet spell of 800 ms ends before e. c at 1000
    // waits although the interval is over, because b came 500 ms before it.
    QTest::newRow("texts closer than the quiet spell: the first and, once they stop, the last")
        << QList<Step>{{0, u"a"_s}, {500, u"b"_s}, {1000, u"c"_s}, {1500, u"d"_s}, {2100, u"e"_s}}
        << QList<Announced>{{0, u"a"_s}, {2900, u"e"_s}};

    // 250 texts, one every 10 ms: the first, and the last one once the flood has stopped.
    QList<Step> flood;
    // The last text is offered at 2490, which gives 2490 + 800 = 3290. The flood is too short to
    // reach the longest wait.
    for (int at = 0; at < 2500; at += 10)
        flood.append({at, QString::number(at)});
    QTest::newRow("flood") << flood << QList<Announced>{{0, u"0"_s}, {3290, u"2490"_s}};

    // 12 s of texts every 500 ms: heard each longest wait while they come, and the last at the end.
    QList<Step> stream;
    // At 5000 the due announcement runs before the text of that moment is offered, so "4500" is
    // heard, and likewise "9500" at 10000. The stream ends at 12000, and its last text follows
    // after a quiet spell, at 12800.
    for (int at = 0; at <= 12000; at += 500)
        stream.append({at, QString::number(at)});
    QTest::newRow("stream that never pauses")
        << stream << QList<Announced>{{0, u"0"_s}, {5000, u"4500"_s}, {10000, u"9500"_s}, {12800, u"12000"_s}};
}

// Plays the steps of a row on the fake clock and compares everything heard, with its time.
void AnnouncementTest::pacerAnnouncesLatestTextAtMostOncePerInterval()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<Announced>, announced);

    FakeClock clock;
    QList<Announced> heard;
    QString latest;
    // The pacer decides only when to speak and is handed no text. The callback reads latest at
    // that moment, which is how a replaced text goes unsaid.
    AnnouncementPacer pacer(clock, [&] { heard.append({int(clock.now().count()), latest}); });
    for (const Step& step : steps) {
        // Runs the announcements due up to this step first, while latest still holds the text from
        // before it.
        clock.advanceTo(milliseconds(step.at));
        if (step.offered) {
            // Set before the offer, because offer may call back at once and would otherwise
            // announce the previous text.
            latest = *step.offered;
            pacer.offer();
        } else {
            pacer.withdraw();
        }
    }
    // Goes on for ten intervals, longer than any wait, so that a text still waiting is heard and
    // one announced too often shows up as well.
    clock.advanceTo(milliseconds(steps.last().at) + 10 * AnnouncementPacer::interval);
    QCOMPARE(heard, announced);
}

// Rows pair the bytes of a datagram with the words to be spoken. They cover pauses, blanks, bytes
// that are not text, long words and the cut of long texts.
void AnnouncementTest::spokenTextIsShortAndHonest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("spoken");

    const QString note = u"…, 65507 characters in all"_s;
    QTest::newRow("short text as it is") << "hello, world"_ba << u"hello, world"_s;
    // Empty lines add no pauses of their own, and the break at the very end adds none either.
    QTest::newRow("a pause after each line that ends in a letter or digit")
        << "first line\nsecond line\n\n\nline 3\n"_ba << u"first line, second line, line 3"_s;
    QTest::newRow("a full stop before a capital") << "first\nSecond"_ba << u"first. Second"_s;
    // The three kinds of line break, CR LF, LF style and a lone CR, each end a line; after "Hi,"
    // and "there." only a space is added.
    QTest::newRow("a line's own punctuation is its pause") << "Hi,\r\nthere.\rbye"_ba << u"Hi, there. bye"_s;
    QTest::newRow("tabs and runs of spaces as one space") << "  a\t\tb   c  "_ba << u"a b c"_s;
    QTest::newRow("empty") << QByteArray() << u"empty"_s;
    QTest::newRow("one space") << " "_ba << u"1 space"_s;
    QTest::newRow("spaces only") << QByteArray(20, ' ') << u"20 spaces"_s;
    // CR LF counts as one break: \n, \r\n, \r\n and \n make four.
    QTest::newRow("line breaks only") << "\n\r\n\r\n\n"_ba << u"4 line breaks"_s;
    // The last two bytes are a no-break space in UTF-8, which is counted as the other blank.
    QTest::newRow("blanks of each kind") << " \n\t \xc2\xa0"_ba << u"2 spaces, 1 line break, 1 tab, 1 other blank"_s;
    // Two invalid bytes in a row are said once, in the plural, and set off by spaces from the
    // letters beside them.
    QTest::newRow("bytes that are not text, a word a run") << "abc\xff\xfe def"_ba << u"abc invalid bytes def"_s;
    QTest::newRow("one byte that is not text") << "a\xff"_ba << u"a invalid byte"_s;
    // The length is given because a plain C string would end at the NUL.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << u"a null b"_s;
    QTest::newRow("NULs only") << QByteArray(3, '\0') << u"nulls"_s;
    QTest::newRow("a word of 30 characters whole") << QByteArray(30, 'x') << QString(30, u'x');
    // One character more than the longest word said whole. Ten letters of it are kept, and a comma
    // parts the note from the next word.
    QTest::newRow("a longer word by its start and length")
        << "see "_ba + QByteArray(31, 'y') + " ok"_ba << u"see yyyyyyyyyy…, a word of 31 characters, ok"_s;
    QByteArray base64;
    // Thirteen pieces of 16 characters make 208, cut back to 200 below.
    while (base64.size() < 200)
        base64 += "SGVsbG8gd29ybGQh";
    base64.truncate(200);
    // Only six characters are kept, not ten as in a word of letters: the seventh is a digit, which
    // takes longer to say and no longer fits.
    QTest::newRow("base64") << base64 << u"SGVsbG…, a word of 200 characters"_s;
    // 65507 bytes are the most a UDP datagram over IPv4 can carry.
    QTest::newRow("largest datagram's run") << QByteArray(65507, 'x') << u"xxxxxxxxxx…, a word of 65507 characters"_s;
    QString words;
    while (words.size() < 65507)
        words += u"jumps over "_s;
    // Cut to the size of the largest datagram, which the note then gives as the number of
    // characters in all.
    words.truncate(65507);
    // "over" that would end at 153 is left out whole.
    QTest::newRow("words cut between words") << words.toUtf8() << words.first(148) + note;
    QString lines;
    while (lines.size() < 65507)
        lines += u"line of the log\n"_s;
    lines.truncate(65507);
    // The inserted commas count towards the length: eight lines of 17 characters and "line of the"
    // make 147, and " log" would bring it to 151.
    QTest::newRow("lines cut between words")
        << lines.toUtf8() << u"line of the log, "_s.repeated(8) + u"line of the"_s + note;
    // A family of four is one character of seven code points (four people joined); a flag, two.
    const QString family = QString::fromUcs4(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString flag = QString::fromUcs4(U"\U0001F1E9\U0001F1EA");
    // 40 families are one word of 40 characters, beyond the 30 said whole. The start that is kept
    // must end between families, never inside the joined sequence.
    QTest::newRow("a word of joined emoji by whole ones")
        << family.repeated(40).toUtf8() << family + u"…, a word of 40 characters"_s;
    QTest::newRow("a word of flags by whole ones")
        << flag.repeated(40).toUtf8() << flag + u"…, a word of 40 characters"_s;
    // 129 families and 129 spaces are 258 characters, though each family is 11 UTF-16 units. Only
    // nine are said, because the name of an emoji takes far longer to speak than a letter.
    QTest::newRow("emoji by their names' time, counted as characters")
        << (family + u' ').repeated(129).toUtf8() << QStringList(9, family).join(u' ') + u"…, 258 characters in all"_s;
    QTest::newRow("flags cut between flags")
        << (flag + u' ').repeated(100).toUtf8() << QStringList(9, flag).join(u' ') + u"…, 200 characters in all"_s;
    // Digits are weighed by how long they take to say, so six numbers fill the room that nearly
    // 150 letters and spaces have. The 40 numbers with their spaces are 200 characters.
    QTest::newRow("numbers by their time")
        << "1234 "_ba.repeated(40) << u"1234 "_s.repeated(6).trimmed() + u"…, 200 characters in all"_s;
    // A single digit is kept, as a second one would exceed the room that ten letters have.
    QTest::newRow("a long number by its start") << QByteArray(40, '7') << u"7…, a word of 40 characters"_s;
    // 70 letters and 69 spaces are 139 characters and fit uncut. Counted with their marks they
    // would be 279 and would be cut.
    QTest::newRow("a letter and its marks are one character")
        << (u"e\u0301\u0301 "_s.repeated(70)).toUtf8() << u"e\u0301\u0301 "_s.repeated(70).trimmed();
}

void AnnouncementTest::spokenTextIsShortAndHonest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, spoken);

    QCOMPARE(SpokenText::of(bytes), spoken);
}

namespace {

// An event of the text box: a text the program gives it, a change the user makes, or a caret move.
struct BoxEvent {
    enum Kind { Given, UserInsert, Caret };
    int at;
    Kind kind;
    // The whole new text for Given, the inserted part for UserInsert, and unused for Caret.
    QString text;
    // Where the user inserts or where the caret goes; Given does not use it, as it replaces
    // everything.
    int position = 0;
};

// An event as assistive technologies get it.
struct Told {
    // Milliseconds of the fake clock at which the event was passed on.
    int at;
    QAccessible::Event type;
    // Where the text changed or, for a caret move, the new caret position.
    int position;
    // Only the length of the removed text is compared, not its characters.
    qsizetype removed;
    QString inserted;
    bool operator==(const Told&) const = default;
};

}

Q_DECLARE_METATYPE(QList<BoxEvent>)
Q_DECLARE_METATYPE(QList<Told>)

namespace QTest {
// As for Announced, so that a failed comparison names the event that differs; its type is printed
// as a number.
template <>
char* toString(const Told& told)
{
    return qstrdup(qPrintable(u"%1 ms: event %2 at %3, %4 removed, '%5' inserted"_s.arg(told.at)
                                  .arg(int(told.type))
                                  .arg(told.position)
                                  .arg(told.removed)
                                  .arg(told.inserted)));
}
}

// Times follow from an interval of 500 ms for texts the program gives. The removed length is that
// of the text last told, not of one skipped in between.
void AnnouncementTest::textChangesAreCoalesced_data()
{
    QTest::addColumn<QList<BoxEvent>>("events");
    QTest::addColumn<QList<Told>>("told");

    const auto update = QAccessible::TextUpdated;
    QTest::newRow("first text at once") << QList<BoxEvent>{{0, BoxEvent::Given, u"a"_s}}
                                        << QList<Told>{{0, update, 0, 0, u"a"_s}};
    // "bb" is never told, so the update at 500 removes the one character of "a" and not two.
    QTest::newRow("a burst: the first at once, the last at the interval's end")
        << QList<BoxEvent>{{0, BoxEvent::Given, u"a"_s},
                           {100, BoxEvent::Given, u"bb"_s},
                           {200, BoxEvent::Given, u"ccc"_s}}
        << QList<Told>{{0, update, 0, 0, u"a"_s}, {500, update, 0, 1, u"ccc"_s}};
    QTest::newRow("a text after a quiet interval at once")
        << QList<BoxEvent>{{0, BoxEvent::Given, u"a"_s}, {700, BoxEvent::Given, u"b"_s}}
        << QList<Told>{{0, update, 0, 0, u"a"_s}, {700, update, 0, 1, u"b"_s}};
    // The insert comes 100 ms into the interval and is still passed on unchanged, as no text is
    // waiting.
    QTest::newRow("the user's change at once, as it comes")
        << QList<BoxEvent>{{0, BoxEvent::Given, u"ab"_s}, {100, BoxEvent::UserInsert, u"x"_s, 1}}
        << QList<Told>{{0, update, 0, 0, u"ab"_s}, {100, QAccessible::TextInserted, 1, 0, u"x"_s}};
    // Passing on the bare insert would refer to "bc", which was never told. So the waiting text
    // and the insert go out as one update from "a" to "xbc", and nothing is left to send at 500.
    QTest::newRow("the user's change while a text waits: the text shown, whole, at once")
        << QList<BoxEvent>{{0, BoxEvent::Given, u"a"_s},
                           {100, BoxEvent::Given, u"bc"_s},
                           {200, BoxEvent::UserInsert, u"x"_s, 0}}
        << QList<Told>{{0, update, 0, 0, u"a"_s}, {200, update, 0, 1, u"xbc"_s}};
    // "a" and the inserted "yy" make three characters, which the update at 1200 must remove.
    QTest::newRow("the removed length follows the user's changes")
        << QList<BoxEvent>{{0, BoxEvent::Given, u"a"_s},
                           {600, BoxEvent::UserInsert, u"yy"_s, 1},
                           {1200, BoxEvent::Given, u"c"_s}}
        << QList<Told>{{0, update, 0, 0, u"a"_s},
                       {600, QAccessible::TextInserted, 1, 0, u"yy"_s},
                       {1200, update, 0, 3, u"c"_s}};
    // The caret move neither waits for "b" nor brings it forward: "b" still comes at 500.
    QTest::newRow("caret moves go on as they come")
        << QList<BoxEvent>{{0, BoxEvent::Given, u"a"_s}, {100, BoxEvent::Given, u"b"_s}, {150, BoxEvent::Caret, {}, 0}}
        << QList<Told>{
               {0, update, 0, 0, u"a"_s}, {150, QAccessible::TextCaretMoved, 0, 0, {}}, {500, update, 0, 1, u"b"_s}};

    // 1.2 s of texts every 10 ms: one each interval, and the last.
    QList<BoxEvent> flood;
    // The update due at 500 runs before the text of 500 is given, so it carries "490", and the one
    // at 1000 carries "990". The last text, given at 1190, waits for the end of the interval at
    // 1500.
    for (int at = 0; at < 1200; at += 10)
        flood.append({at, BoxEvent::Given, QString::number(at)});
    QTest::newRow("flood") << flood
                           << QList<Told>{{0, update, 0, 0, u"0"_s},
                                          {500, update, 0, 1, u"490"_s},
                                          {1000, update, 0, 3, u"990"_s},
                                          {1500, update, 0, 3, u"1190"_s}};
}

// Plays the part of the text box: it changes the shown text, hands over the matching accessibility
// event and records what comes out with its time.
void AnnouncementTest::textChangesAreCoalesced()
{
    QFETCH(QList<BoxEvent>, events);
    QFETCH(QList<Told>, told);

    QObject box;
    FakeClock clock;
    QString shown;
    // True just while an event for a text from the program is handed over. It is how the coalescer
    // tells such a text from the user's change.
    bool given = false;
    QList<Told> sent;
    TextChangeCoalescer coalescer(
        &box, clock, [&] { return shown; }, [&] { return given; },
        [&](QAccessibleEvent* event) {
            QCOMPARE(event->object(), &box);
            const int at = int(clock.now().count());
            // The type decides which event class may be cast to. Beside updates and inserts the
            // rows produce only caret moves.
            if (event->type() == QAccessible::TextUpdated) {
                auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
                sent.append({at, event->type(), update->changePosition(), update->textRemoved().size(),
                             update->textInserted()});
            } else if (event->type() == QAccessible::TextInserted) {
                auto* insert = static_cast<QAccessibleTextInsertEvent*>(event);
                sent.append({at, event->type(), insert->changePosition(), 0, insert->textInserted()});
            } else {
                sent.append(
                    {at, event->type(), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition(), 0, {}});
            }
        });
    for (const BoxEvent& event : events) {
        clock.advanceTo(milliseconds(event.at));
        switch (event.kind) {
        case BoxEvent::Given: {
            // As the text box tells it: the whole old text out, the new in.
            given = true;
            // Built before shown changes, because it needs the old length. Spaces stand in for the
            // old text, as only its length is compared.
            QAccessibleTextUpdateEvent update(&box, 0, QString(shown.size(), u' '), event.text);
            // The new text must be in place before take, which may read it through the callback.
            shown = event.text;
            coalescer.take(&update);
            given = false;
            break;
        }
        case BoxEvent::UserInsert: {
            // As with a text given, the box already shows the change when its event is handed
            // over.
            shown.insert(event.position, event.text);
            QAccessibleTextInsertEvent insert(&box, event.position, event.text);
            coalescer.take(&insert);
            break;
        }
        case BoxEvent::Caret: {
            QAccessibleTextCursorEvent caret(&box, event.position);
            coalescer.take(&caret);
            break;
        }
        }
    }
    // Lets a text still waiting go out, and would reveal an update sent too many.
    clock.advanceTo(milliseconds(events.last().at) + 10 * TextChangeCoalescer::interval);
    QCOMPARE(sent, told);
}

namespace {

// A memo and a line edit in a window of their own, the memo announced with a clock of the test.
struct AnnouncedWindow : QObject {
    // Whether a screen reader runs is set by the test, so the cases do not depend on the machine
    // they run on.
    explicit AnnouncedWindow(bool screenReaderRunning = true)
    {
        memo = new TMemo(&window);
        field = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(memo);
        layout->addWidget(field);
        auto fakeClock = std::make_unique<FakeClock>();
        // The plain pointer is taken before the ownership moves to the announcer, so the test can
        // still move the time.
        clock = fakeClock.get();
        announcer = new MemoAnnouncer(
            memo, [screenReaderRunning] { return screenReaderRunning; }, std::move(fakeClock));
        // Installed before the window shows, so that no showing of the notification is missed.
        announcer->notification()->installEventFilter(this);
        window.show();
    }

    // The text a screen reader is given as the notification shows (its label child's), or none
    // while it is hidden.
    std::optional<QString> spoken() const
    {
        QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(announcer->notification());
        // A notification without exactly one child also counts as saying nothing, so a changed
        // structure fails the tests.
        if (!notification || notification->state().invisible || notification->childCount() != 1)
            return std::nullopt;
        QAccessibleInterface* label = notification->child(0);
        if (label->state().invisible)
            return std::nullopt;
        return label->text(QAccessible::Name);
    }

    // How often the notification was shown; unlike spoken(), it tells one announcement from two
    // with the same text.
    int shown() const { return showings; }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter sits on the notification alone, so the watched object needs no check.
        if (event->type() == QEvent::Show)
            ++showings;
        // The event is only counted and goes on to the notification.
        return false;
    }

    QWidget window;
    TMemo* memo;
    QLineEdit* field;
    FakeClock* clock;
    MemoAnnouncer* announcer;
    int showings = 0;
};

}

void AnnouncementTest::shownTextIsAnnouncedWhereverFocusIs_data()
{
    QTest::addColumn<bool>("focusInMemo");
    QTest::newRow("focus in the memo") << true;
    QTest::newRow("focus in another control") << false;
}

// Follows one window through announcing at once, waiting, and a text that looks like markup, with
// the focus in either control.
void AnnouncementTest::shownTextIsAnnouncedWhereverFocusIs()
{
    QFETCH(bool, focusInMemo);

    AnnouncedWindow announced;
    // Texts are announced in an active window only, so the test must not start earlier.
    QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    (focusInMemo ? static_cast<QWidget*>(announced.memo) : announced.field)->setFocus();
    // Remembered to check after the announcements that none of them took the focus.
    QWidget* focused = QApplication::focusWidget();

    // A short fixed name, and the text in a label child, where Orca takes speech and braille from.
    QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(announced.announcer->notification());
    QVERIFY(notification);
    QCOMPARE(notification->role(), QAccessible::Notification);
    QCOMPARE(notification->text(QAccessible::Name), u"Datagram"_s);
    QCOMPARE(notification->childCount(), 1);
    QCOMPARE(notification->child(0)->role(), QAccessible::StaticText);
    QCOMPARE(announced.spoken(), std::nullopt);

    // The text is announced once the memo shows it, and not before.
    announced.memo->Lines->SetText("first\r\ndatagram");
    // The event loop has not run since SetText, so the memo does not show the text yet.
    QCOMPARE(announced.spoken(), std::nullopt);
    QTRY_COMPARE(announced.memo->toPlainText(), u"first\ndatagram"_s);
    QCOMPARE(announced.spoken(), u"first, datagram"_s);

    // Within the second, the next waits; the latest is announced once the second is over and no
    // new text has come for a quiet spell.
    announced.clock->advanceTo(milliseconds(400));
    announced.memo->Lines->SetText("second");
    QTRY_COMPARE(announced.memo->toPlainText(), u"second"_s);
    announced.memo->Lines->SetText("third");
    QTRY_COMPARE(announced.memo->toPlainText(), u"third"_s);
    QCOMPARE(announced.spoken(), u"first, datagram"_s);
    // The texts came at 400, so the quiet spell ends at 1200, after the interval's end at 1000.
    // "second" is never spoken.
    announced.clock->advanceTo(milliseconds(400) + AnnouncementPacer::quietSpell);
    QCOMPARE(announced.spoken(), u"third"_s);

    // The announcement takes neither the focus nor any room, nor does its label.
    QCOMPARE(QApplication::focusWidget(), focused);
    for (QWidget* part : {static_cast<QWidget*>(announced.announcer->notification()),
                          static_cast<QWidget*>(announced.announcer->notification()->findChild<QLabel*>())}) {
        QCOMPARE(part->focusPolicy(), Qt::NoFocus);
        QVERIFY(part->geometry().isEmpty());
    }
    // A text that looks like markup is spoken as it is.
    announced.clock->advanceTo(milliseconds(5000));
    // The last announcement was at 1200, so at 5000 this text is spoken at once and the clock need
    // not move again.
    announced.memo->Lines->SetText("<b>bold</b> &amp;");
    QTRY_COMPARE(announced.spoken(), u"<b>bold</b> &amp;"_s);
}

void AnnouncementTest::nothingIsAnnouncedWithoutScreenReaderOrActiveWindow_data()
{
    QTest::addColumn<bool>("screenReaderRunning");
    QTest::addColumn<bool>("windowActive");
    QTest::newRow("no screen reader") << false << true;
    QTest::newRow("another window active") << true << false;
}

// Each row lacks one of the two conditions and has the other, so each is shown to be needed by
// itself.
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
    // Makes sure the row tests what it says, whatever the window system did with the activation.
    QCOMPARE(announced.window.isActiveWindow(), windowActive);

    announced.memo->Lines->SetText("unheard");
    QTRY_COMPARE(announced.memo->toPlainText(), u"unheard"_s);
    // Past every wait of the pacer, so silence here is not just a text still waiting.
    announced.clock->advanceTo(10 * AnnouncementPacer::interval);
    QCOMPARE(announced.spoken(), std::nullopt);
}

void AnnouncementTest::textsArrivedMeanwhileAreToldOnceBack_data()
{
    QTest::addColumn<QList<QByteArray>>("arrived");
    QTest::addColumn<QString>("told");
    QTest::newRow("one") << QList<QByteArray>{"only one"} << u"1 datagram arrived meanwhile: only one"_s;
    // The empty datagram counts too, and the last text is spoken by the usual rules, with a comma
    // for the line break.
    QTest::newRow("several, the last") << QList<QByteArray>{"first", "", "third\nline"}
                                       << u"3 datagrams arrived meanwhile, the last: third, line"_s;
}

void AnnouncementTest::textsArrivedMeanwhileAreToldOnceBack()
{
    QFETCH(QList<QByteArray>, arrived);
    QFETCH(QString, told);

    AnnouncedWindow announced;
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    for (const QByteArray& text : arrived) {
        announced.memo->Lines->SetText(text);
        // Waits until the memo holds and shows each text before giving the next, so that none is
        // replaced unseen and the count can be checked.
        QTRY_COMPARE(announced.memo->heldText(), text);
        QTRY_COMPARE(announced.memo->toPlainText(), TMemo::displayText(text));
    }
    announced.clock->advanceTo(10 * AnnouncementPacer::interval);
    // Nothing was shown while the other window was active, not even briefly.
    QCOMPARE(announced.shown(), 0);

    announced.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    QTRY_COMPARE(announced.spoken(), told);
    QCOMPARE(announced.shown(), 1);

    // Once: away and back again with nothing new says nothing.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    announced.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    // The clock already stood at ten intervals, so this adds ten more for a repeated announcement
    // to come up.
    announced.clock->advanceTo(20 * AnnouncementPacer::interval);
    QCOMPARE(announced.shown(), 1);
}

// "waiting" arrives in the active window at 100 and would be said at 1000, but the window is left
// before that. It must then count as arrived meanwhile instead of being lost.
void AnnouncementTest::textWaitingWhenWindowIsLeftIsToldBack()
{
    AnnouncedWindow announced;
    QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    announced.memo->Lines->SetText("first");
    QTRY_COMPARE(announced.spoken(), u"first"_s);
    announced.clock->advanceTo(milliseconds(100));
    announced.memo->Lines->SetText("waiting");
    QTRY_COMPARE(announced.memo->toPlainText(), u"waiting"_s);

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    announced.clock->advanceTo(10 * AnnouncementPacer::interval);
    // Still the earlier text: the time for "waiting" passed unsaid while the other window was
    // active.
    QCOMPARE(announced.spoken(), u"first"_s);
    announced.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&announced.window));
    QTRY_COMPARE(announced.spoken(), u"1 datagram arrived meanwhile: waiting"_s);
}

void AnnouncementTest::withoutScreenReaderQtsPathIsUntouched()
{
    // The check below means something only while Qt's accessibility is off.
    QVERIFY(!QAccessible::isActive());
    AnnouncedWindow announced(false);
    // Installing a handler returns the one before it, so it is taken out and put back just to see
    // it. None means the announcer has not put itself into Qt's path.
    const QAccessible::UpdateHandler installed = QAccessible::installUpdateHandler(nullptr);
    QAccessible::installUpdateHandler(installed);
    QVERIFY(installed == nullptr);
}

// "replaced by typing" waits from 200 and would be said at 1000. The typed character makes it no
// longer the text shown, so it is dropped.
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
    // Well past 1000, so the text was withdrawn and not merely late.
    announced.clock->advanceTo(10 * AnnouncementPacer::interval);
    QCOMPARE(announced.spoken(), u"first"_s);
}

TEST_NETWORK_ONLY

QTEST_MAIN(AnnouncementTest)
#include "tst_announcement.moc"
