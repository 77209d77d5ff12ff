// SPDX-License-Identifier: MIT
#include "ProgramFixture.h"
#include "TestNetwork.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUdpSocket>

#include <optional>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Bounds every wait on the X server, the program and the tools.
constexpr int timeoutMs = 10000;

// Client-area points inside the controls, from the stored layout.
struct Point {
    int x;
    int y;
};
constexpr Point memo1{40 + 92, 8 + 44};
constexpr Point edit1{40 + 60, 104 + 10};
constexpr Point edit2{168 + 60, 104 + 10};
constexpr Point button1{232 + 32, 8 + 20};
constexpr Point edit3{40 + 60, 128 + 10};

// The veth address that the namespace of tests/netns-run gives the machine.
const QHostAddress localAddress = TestNetwork::localAddress();
constexpr quint16 listeningPort = TestNetwork::listeningPort;

} // namespace

// The built program in a real X window on a private Xvfb, driven with xdotool as a user would:
// each test starts the program, types and clicks, watches the network, and closes the window.
class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedMessageIsSentToTypedDestination();
    void receivedDatagramReplacesTextBox();
    void failureShowsBoxAndWindowKeepsWorking();
    void copyOfTextBoxIsPlainTextShown();
    void fewDescriptorsStillShowFailureAndEnd();

private:
    std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments);
    bool xdotool(const QStringList& arguments) { return runTool(u"xdotool"_s, arguments).has_value(); }
    QStringList clickAt(Point point) const;
    QStringList typeInto(Point field, const QString& text) const;
    std::optional<QString> findProgramWindow(const QString& namePattern);
    QString copyOfTextBox();
    QString textBoxOnceItShows(const QString& expected);
    std::optional<QStringList> messageBoxesOnceThereAre(qsizetype count);
    void answerOneBoxWithReturn();
    void sendThroughWindowExpectingDatagram(const QByteArray& message);
    void closeWindowExpectingExitZero();

    ProgramFixture m_program{QStringLiteral(DATAGRAM_WINDOW_PROGRAM)};
    QString m_window;
    QString m_toolError;
    std::function<void()> m_endsWithTest;
};

void EndToEndTest::initTestCase()
{
    for (const QString& tool : {u"xdotool"_s, u"xclip"_s})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), qPrintable(tool + u" is not installed"_s));
    // The private X server and session bus of tests/session-run, shared by the program and the tools.
    QVERIFY(m_program.connectToSession());
    m_program.process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_endsWithTest = m_program.process.childProcessModifier();
}

void EndToEndTest::init()
{
    // As under `ulimit -n 12`: the program holds about as many descriptors at rest.
    const std::function<void()> endsWithTest = m_endsWithTest;
    if (QTest::currentTestFunction() == std::string_view("fewDescriptorsStillShowFailureAndEnd")) {
        m_program.process.setChildProcessModifier([endsWithTest] {
            endsWithTest();
            const rlimit few{12, 12};
            ::setrlimit(RLIMIT_NOFILE, &few);
        });
    } else {
        m_program.process.setChildProcessModifier(endsWithTest);
    }
    // Arguments that Qt itself would act on: apart from --help and --version, which it answers
    // without a window, the program ignores its command line.
    QVERIFY(
        m_program.start({u"-platform"_s, u"no-such-platform"_s, u"-qwindowtitle"_s, u"Not Form1"_s, u"-reverse"_s}));
    const std::optional<QString> window = findProgramWindow(u"^Form1$"_s);
    QVERIFY2(window, qPrintable(m_toolError));
    m_window = *window;
    // Typed keys go to the X input focus; wait until the window holds it.
    QVERIFY2(xdotool({u"windowfocus"_s, u"--sync"_s, m_window}), qPrintable(m_toolError));
}

void EndToEndTest::cleanup()
{
    m_program.kill();
}

std::optional<QByteArray> EndToEndTest::runTool(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(program, arguments);
    const bool finished = tool.waitForFinished(timeoutMs);
    if (!finished)
        tool.kill();
    if (!finished || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        m_toolError = u"%1 %2 failed (%3): %4"_s.arg(program, arguments.join(u' '),
                                                     finished ? u"exit code %1"_s.arg(tool.exitCode()) : u"timed out"_s,
                                                     QString::fromLocal8Bit(tool.readAllStandardError()));
        if (!finished)
            tool.waitForFinished(timeoutMs);
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

QStringList EndToEndTest::clickAt(Point point) const
{
    return {u"mousemove"_s,           u"--window"_s, m_window, QString::number(point.x),
            QString::number(point.y), u"click"_s,    u"1"_s};
}

// Clicks into a field, selects what it holds and types over it. xdotool's type takes every
// argument after it as text, so nothing can follow it in the same call.
QStringList EndToEndTest::typeInto(Point field, const QString& text) const
{
    return clickAt(field) + QStringList{u"key"_s, u"ctrl+a"_s, u"type"_s, u"--delay"_s, u"1"_s, text};
}

std::optional<QString> EndToEndTest::findProgramWindow(const QString& namePattern)
{
    const std::optional<QByteArray> found = runTool(u"xdotool"_s,
                                                    {u"search"_s, u"--sync"_s, u"--all"_s, u"--onlyvisible"_s,
                                                     u"--pid"_s, QString::number(m_program.process.processId()),
                                                     u"--name"_s, namePattern});
    if (!found)
        return std::nullopt;
    const QList<QByteArray> windows = found->trimmed().split('\n');
    if (windows.size() != 1) {
        m_toolError = u"expected one window named %1, found %2"_s.arg(namePattern).arg(windows.size());
        return std::nullopt;
    }
    return QString::fromLatin1(windows.first());
}

// Reads the text box black-box: select all of it, copy, and ask the X clipboard.
QString EndToEndTest::copyOfTextBox()
{
    if (!xdotool(clickAt(memo1) + QStringList{u"key"_s, u"ctrl+a"_s, u"key"_s, u"ctrl+c"_s}))
        return u"<%1>"_s.arg(m_toolError);
    const std::optional<QByteArray> copied = runTool(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s});
    return copied ? QString::fromUtf8(*copied) : u"<%1>"_s.arg(m_toolError);
}

// Neither a change of the text box nor a box that opens is an event that a tool outside the
// program can wait on, so these ask again, each asking taking its own time, until a deadline.
QString EndToEndTest::textBoxOnceItShows(const QString& expected)
{
    const QDeadlineTimer deadline(timeoutMs);
    QString shown = copyOfTextBox();
    while (shown != expected && !deadline.hasExpired())
        shown = copyOfTextBox();
    return shown;
}

// The program's visible windows other than the main one, its message boxes; none at all when
// the main window itself is not visible.
std::optional<QStringList> EndToEndTest::messageBoxesOnceThereAre(qsizetype count)
{
    const QDeadlineTimer deadline(timeoutMs);
    std::optional<QStringList> boxes;
    do {
        const std::optional<QByteArray> found = runTool(u"xdotool"_s,
                                                        {u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s,
                                                         QString::number(m_program.process.processId()), u"--name"_s,
                                                         u""_s});
        QStringList windows = found ? QString::fromLatin1(*found).split(u'\n', Qt::SkipEmptyParts) : QStringList();
        boxes = windows.removeAll(m_window) == 1 ? std::optional(windows) : std::nullopt;
    } while ((!boxes || boxes->size() != count) && !deadline.hasExpired());
    return boxes;
}

// Exactly one message box comes, takes Return and goes.
void EndToEndTest::answerOneBoxWithReturn()
{
    const std::optional<QStringList> shown = messageBoxesOnceThereAre(1);
    QVERIFY2(shown, "the main window is not visible");
    QCOMPARE(shown->size(), 1);
    QVERIFY2(xdotool({u"windowfocus"_s, u"--sync"_s, shown->first()}), qPrintable(m_toolError));
    QVERIFY2(xdotool({u"key"_s, u"Return"_s}), qPrintable(m_toolError));
    const std::optional<QStringList> left = messageBoxesOnceThereAre(0);
    QVERIFY2(left, "the main window is not visible");
    QCOMPARE(left->size(), 0);
}

void EndToEndTest::sendThroughWindowExpectingDatagram(const QByteArray& message)
{
    QUdpSocket receiver;
    QVERIFY2(receiver.bind(QHostAddress::LocalHost, 0), qPrintable(receiver.errorString()));
    QSignalSpy arrived(&receiver, &QUdpSocket::readyRead);

    QVERIFY2(xdotool(typeInto(edit1, u"127.0.0.1"_s)), qPrintable(m_toolError));
    QVERIFY2(xdotool(typeInto(edit2, QString::number(receiver.localPort()))), qPrintable(m_toolError));
    QVERIFY2(xdotool(typeInto(edit3, QString::fromLatin1(message))), qPrintable(m_toolError));
    QVERIFY2(xdotool(clickAt(button1)), qPrintable(m_toolError));

    QVERIFY2(arrived.wait(timeoutMs), "no datagram arrived");
    QCOMPARE(receiver.receiveDatagram().data(), message);
    QVERIFY(!receiver.hasPendingDatagrams());
}

void EndToEndTest::closeWindowExpectingExitZero()
{
    QSignalSpy finished(&m_program.process, &QProcess::finished);
    m_program.x->requestClose(std::uint32_t(m_window.toULong()));
    QVERIFY2(finished.wait(timeoutMs), "the program did not end when its window was closed");
    QCOMPARE(m_program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.process.exitCode(), 0);
}

void EndToEndTest::typedMessageIsSentToTypedDestination()
{
    sendThroughWindowExpectingDatagram("Hello over UDP, 1 2 3!");
    if (QTest::currentTestFailed())
        return;
    closeWindowExpectingExitZero();
}

void EndToEndTest::receivedDatagramReplacesTextBox()
{
    QUdpSocket sender;
    const QByteArray datagram = "First line from the peer\r\nsecond line";
    QCOMPARE(sender.writeDatagram(datagram, localAddress, listeningPort), qint64(datagram.size()));

    const QString expected = u"First line from the peer\nsecond line"_s;
    QCOMPARE(textBoxOnceItShows(expected), expected);

    closeWindowExpectingExitZero();
}

void EndToEndTest::failureShowsBoxAndWindowKeepsWorking()
{
    // The port field is empty right after start.
    QVERIFY2(xdotool(clickAt(button1)), qPrintable(m_toolError));
    answerOneBoxWithReturn();
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(xdotool({u"windowfocus"_s, u"--sync"_s, m_window}), qPrintable(m_toolError));
    sendThroughWindowExpectingDatagram("still working");
    if (QTest::currentTestFailed())
        return;
    closeWindowExpectingExitZero();
}

// Both of X11's selections: select-all sets the primary one, copy the clipboard.
void EndToEndTest::copyOfTextBoxIsPlainTextShown()
{
    QUdpSocket sender;
    const QByteArray datagram = u"no\u00a0break\r\nline\u2028two"_s.toUtf8();
    QCOMPARE(sender.writeDatagram(datagram, localAddress, listeningPort), qint64(datagram.size()));

    // No-break space and line separator as they are shown.
    const QString expected = u"no\u00a0break\nline\u2028two"_s;
    QCOMPARE(textBoxOnceItShows(expected), expected);
    const std::optional<QByteArray> primary = runTool(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"primary"_s});
    QVERIFY2(primary, qPrintable(m_toolError));
    QCOMPARE(QString::fromUtf8(*primary), expected);
    for (const QString& selection : {u"primary"_s, u"clipboard"_s}) {
        const std::optional<QByteArray> targets = runTool(u"xclip"_s,
                                                          {u"-o"_s, u"-selection"_s, selection, u"-t"_s, u"TARGETS"_s});
        QVERIFY2(targets, qPrintable(m_toolError));
        const QStringList offered = QString::fromLatin1(*targets).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(offered.contains(u"UTF8_STRING"_s), qPrintable(offered.join(u' ')));
        for (const QString& rich : {u"text/html"_s, u"text/markdown"_s, u"application/vnd.oasis.opendocument.text"_s})
            QVERIFY2(!offered.contains(rich), qPrintable(selection + u" offers "_s + rich));
    }

    closeWindowExpectingExitZero();
}

// With descriptors so few that the lookup of a name has none left, the click's failure is shown in
// a box that answers, and the session's end still ends the program with 0. Runs where no name
// server answers (netns-run --resolver 127.0.0.53).
void EndToEndTest::fewDescriptorsStillShowFailureAndEnd()
{
    QVERIFY2(xdotool(typeInto(edit1, u"name.test"_s)), qPrintable(m_toolError));
    QVERIFY2(xdotool(typeInto(edit2, u"5555"_s)), qPrintable(m_toolError));
    QVERIFY2(xdotool(clickAt(button1)), qPrintable(m_toolError));
    // A box that is never drawn takes no key either.
    answerOneBoxWithReturn();
    if (QTest::currentTestFailed())
        return;

    QSignalSpy finished(&m_program.process, &QProcess::finished);
    QCOMPARE(::kill(pid_t(m_program.process.processId()), SIGTERM), 0);
    QVERIFY2(finished.wait(timeoutMs), "SIGTERM did not end the program");
    QCOMPARE(m_program.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.process.exitCode(), 0);
}

TEST_NETWORK_ONLY

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_e2e.moc"
