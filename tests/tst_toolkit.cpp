// SPDX-License-Identifier: MIT
#include "Exception.h"
#include "StrToInt.h"
#include "TApplication.h"
#include "TestNetwork.h"
#include "TEvent.h"
#include "TMemoryStream.h"
#include "TStringStream.h"

#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

// A source stream that has only the first `available` bytes of what it claims to hold.
class ShortStream final : public TMemoryStream {
public:
    // The base class gets all the bytes, so GetSize still reports the full size while Read stops
    // early.
    ShortStream(QByteArray bytes, qint64 available)
        : TMemoryStream(std::move(bytes))
        , m_available(available)
    {
    }
    qint64 Read(char* buffer, qint64 count) override
    {
        // The limit shrinks as the position moves. With 4 available, a read of 10 at position 0
        // gives 4 bytes, and the next one at position 4 gives 0.
        return TMemoryStream::Read(buffer, std::min(count, m_available - GetPosition()));
    }

private:
    // Counted from the start of the stream, not from the current position.
    qint64 m_available;
};

// A handler that wants more arguments than the event it is bound to passes.
class MismatchedHandler : public QObject {
    Q_OBJECT

public:
    // Q_INVOKABLE puts the method in the meta-object, where the test looks it up by its signature.
    Q_INVOKABLE void takesTwo(QObject*, int) { ++calls; }
    int calls = 0;
};

// Tests of the toolkit classes without a window: number parsing, streams, event binding, and the
// way failures reach the display.
class ToolkitTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    // Runs after each test. The displays that tests install refer to their local variables, so
    // none may stay installed once the test has returned.
    void cleanup() { Application->setExceptionDisplay({}); }

    void strToIntAcceptsSignedDecimal_data();
    void strToIntAcceptsSignedDecimal();
    void strToIntRejectsEverythingElse_data();
    void strToIntRejectsEverythingElse();

    void copyFromTakesCountBytesFromSourcePosition();
    void copyFromShortSourceFails();
    void streamPastTheEndReadsNothingAndWritesLeaveZeros();

    void handlerThatCannotBeCalledFails();

    void handlerFailureIsShownOnNextTurn_data();
    void handlerFailureIsShownOnNextTurn();
    void failureDuringDisplayWaitsItsTurn();
    void failureFloodIsBounded();
};

void ToolkitTest::strToIntAcceptsSignedDecimal_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0"_ba << 0;
    QTest::newRow("port") << "9000"_ba << 9000;
    QTest::newRow("plus") << "+9000"_ba << 9000;
    QTest::newRow("minus") << "-1"_ba << -1;
    QTest::newRow("leading zeros") << "007"_ba << 7;
    QTest::newRow("int max") << "2147483647"_ba << 2147483647;
    // Written as a long long and converted, because 2147483648 without its sign does not fit an
    // int.
    QTest::newRow("int min") << "-2147483648"_ba << int(-2147483648LL);
}

void ToolkitTest::strToIntAcceptsSignedDecimal()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text), value);
}

void ToolkitTest::strToIntRejectsEverythingElse_data()
{
    QTest::addColumn<QByteArray>("text");
    // Among these are the first values beyond each end of int, 2147483648 and -2147483649, and
    // signs that are doubled or have no digits.
    for (const char* text : {"", " 9000", "9000 ", "0x10", "1e3", "12.5", "99999999999", "2147483648", "-2147483649",
                             "+", "-", "+-1", "--1", "abc", "9000abc", "\xe2\x82\xac"})
        QTest::newRow(text[0] ? text : "empty") << QByteArray(text);
}

void ToolkitTest::strToIntRejectsEverythingElse()
{
    QFETCH(QByteArray, text);
    try {
        StrToInt(text);
        QFAIL("no exception");
    } catch (const Exception& exception) {
        // The message must quote the rejected text, which for the empty text means two quotes side
        // by side.
        QVERIFY2(exception.Message().contains(u'\'' + QString::fromUtf8(text) + u'\''),
                 qPrintable(exception.Message()));
    }
}

void ToolkitTest::copyFromTakesCountBytesFromSourcePosition()
{
    TMemoryStream source("0123456789"_ba);
    // From position 2, five bytes are '2' to '6', and the source is left at 7. The last copy in
    // this test goes on from there.
    source.SetPosition(2);
    TStringStream target("");
    QCOMPARE(target.CopyFrom(source, 5), 5);
    QCOMPARE(target.DataString(), "23456");
    QCOMPARE(source.GetPosition(), 7);

    TStringStream overwritten("abcdefgh");
    overwritten.SetPosition(2);
    TMemoryStream empty;
    // A count of 0 from an empty source copies nothing and leaves the target at 2, which the next
    // copy relies on: "789" then replaces "cde".
    QCOMPARE(overwritten.CopyFrom(empty, 0), 0);
    QCOMPARE(overwritten.DataString(), "abcdefgh");
    QCOMPARE(overwritten.CopyFrom(source, 3), 3);
    QCOMPARE(overwritten.DataString(), "ab789fgh");
}

void ToolkitTest::copyFromShortSourceFails()
{
    ShortStream source("0123456789"_ba, 4);
    TStringStream target("ab");
    // The source claims 10 bytes and delivers 4. The target is at position 0, so those 4 also
    // overwrite its "ab".
    QVERIFY_THROWS_EXCEPTION(Exception, target.CopyFrom(source, source.GetSize()));
    // What was read stays; the room grown for the rest goes again, rather than stay as zeros.
    QCOMPARE(target.DataString(), "0123");
    // The generic path (chunked through a buffer) must fail the same way.
    ShortStream again("0123456789"_ba, 4);
    TStringStream viaBase("");
    // The qualified name runs the base class's version even where TStringStream has its own. It
    // gets a new source because the first has already been read to its limit.
    QVERIFY_THROWS_EXCEPTION(Exception, viaBase.TStream::CopyFrom(again, again.GetSize()));
}

void ToolkitTest::streamPastTheEndReadsNothingAndWritesLeaveZeros()
{
    // The buffer has room beyond its end that still holds old bytes, where a gap would show them.
    QByteArray held("abcxxxxxxxxxxxxx");
    // Shortening keeps the allocated buffer, and moving it into the stream avoids a copy that
    // might drop the spare room.
    held.resize(3);
    TMemoryStream stream(std::move(held));
    stream.SetPosition(1000);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    QCOMPARE(stream.Read(buffer, 4), 0);
    // A read past the end must leave the caller's buffer as it was, not fill it with zeros.
    QCOMPARE(QByteArray(buffer, 4), "xxxx");
    QCOMPARE(stream.GetPosition(), 1000);

    stream.SetPosition(6);
    // The write at 6 follows the 3 bytes held, so indexes 3 to 5 become zeros and the size becomes
    // 7.
    QCOMPARE(stream.Write("z", 1), 1);
    QCOMPARE(stream.bytes(), QByteArray("abc\0\0\0z", 7));
    // Before the start there is nowhere to read or write.
    QVERIFY_THROWS_EXCEPTION(Exception, stream.SetPosition(-1));
    // The rejected position changes nothing: the stream is still just behind the 'z'.
    QCOMPARE(stream.GetPosition(), 7);

    TMemoryStream target("ab"_ba);
    // The same gap reached through CopyFrom: indexes 2 and 3 become zeros before "cd".
    target.SetPosition(4);
    TMemoryStream source("cd"_ba);
    QCOMPARE(target.CopyFrom(source, 2), 2);
    QCOMPARE(target.bytes(), QByteArray("ab\0\0cd", 6));
}

void ToolkitTest::handlerThatCannotBeCalledFails()
{
    QStringList messages;
    Application->setExceptionDisplay([&](const QString& message) { messages.append(message); });
    MismatchedHandler target;
    target.setObjectName(u"Form9"_s);
    TNotifyEvent event;
    // Bound through the meta-object at run time, so the compiler cannot compare the arguments.
    // Binding succeeds, and the mismatch shows only when the event is raised.
    event.bind(&target, target.metaObject()->method(target.metaObject()->indexOfMethod("takesTwo(QObject*,int)")));
    QVERIFY(event.isBound());
    // The call returns normally; the failure arrives through the application's display, which
    // names the target by its object name.
    event(&target);
    QCOMPARE(target.calls, 0);
    QTRY_COMPARE(messages,
                 QStringList{u"The handler takesTwo(QObject*,int) of Form9 cannot be called with (QObject*)"_s});
}

void ToolkitTest::handlerFailureIsShownOnNextTurn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    // The kind selects what the test throws: 0 an Exception, 1 a std::exception, 2 an int. Only
    // the first one's text is shown.
    QTest::newRow("Exception") << 0 << u"port is bad"_s;
    QTest::newRow("std::exception: empty message, as at the entry") << 1 << QString();
    QTest::newRow("anything else: empty message") << 2 << QString();
}

void ToolkitTest::handlerFailureIsShownOnNextTurn()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);
    QStringList messages;
    Application->setExceptionDisplay([&](const QString& message) { messages.append(message); });
    // The failure goes no further than guarded: control is back with its caller.
    QVERIFY_THROWS_NO_EXCEPTION(TApplication::guarded([&] {
        if (kind == 0)
            throw Exception(u"port is bad"_s);
        if (kind == 1)
            throw std::out_of_range("out of range");
        throw 42;
    }));
    QVERIFY(messages.isEmpty()); // Not inside the handler's caller: on the loop's next turn.
    QTRY_COMPARE(messages, QStringList{shown});
}

void ToolkitTest::failureDuringDisplayWaitsItsTurn()
{
    QStringList events;
    Application->setExceptionDisplay([&](const QString& message) {
        events.append(u"open "_s + message);
        if (message == u"first") {
            // A failure while the box is open, from the nested loop a modal box runs.
            TApplication::guarded([] { throw Exception(u"second"_s); });
            // Gives queued work the chance to run while "first" is open. "second" must still wait,
            // or its "open" would come before "close first".
            QCoreApplication::processEvents();
            // Queued directly rather than through guarded; it must take its place behind "second".
            Application->ShowException(Exception(u"third"_s));
        }
        events.append(u"close "_s + message);
    });
    Application->ShowException(Exception(u"first"_s));
    QTRY_COMPARE(events,
                 (QStringList{u"open first"_s, u"close first"_s, u"open second"_s, u"close second"_s, u"open third"_s,
                              u"close third"_s}));
}

void ToolkitTest::failureFloodIsBounded()
{
    int shown = 0;
    QString last;
    Application->setExceptionDisplay([&](const QString& message) {
        ++shown;
        last = message;
    });
    // The loop does not run between these failures, so they pile up until the wait below.
    for (int i = 0; i < 1000; ++i)
        TApplication::guarded([i] { throw Exception(u"failure %1"_s.arg(i)); });
    // One more than the limit: the extra message stands for all the failures not kept. With a
    // limit of 64 that is 1000 - 64 = 936, the number looked for in the last message.
    QTRY_COMPARE(shown, TApplication::maxPendingMessages + 1);
    QVERIFY2(last.contains(u"936"_s), qPrintable(last));
}

TEST_NETWORK_ONLY

QTEST_MAIN(ToolkitTest)
#include "tst_toolkit.moc"
