// SPDX-License-Identifier: MIT
#include "TestNetwork.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The program's --help and --version, run as a user runs them: the real program, with no display
// (its test properties unset DISPLAY and WAYLAND_DISPLAY and ask Qt for X11), so that a run that
// starts the window ends for want of one; and how it ends then.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void informationOptionsAnswerWithoutWindow_data();
    void informationOptionsAnswerWithoutWindow();
    void noDisplayIsOneLineAndStatusOne_data();
    void noDisplayIsOneLineAndStatusOne();
    void unwritableOutputFailsInformationOptions_data();
    void unwritableOutputFailsInformationOptions();
};

namespace {

const QString noDisplayStart = u"datagram-window: cannot show the window: "_s;
const QString noDisplayEnd = u"; to run without a display, serve it over VNC with tools/serve-vnc from the source "
                             "tree, or set QT_QPA_PLATFORM=offscreen for scripts\n"_s;

} // namespace

void CommandLineTest::initTestCase()
{
    QVERIFY(qEnvironmentVariableIsEmpty("DISPLAY"));
    QVERIFY(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), u"xcb"_s);
}

void CommandLineTest::informationOptionsAnswerWithoutWindow_data()
{
    // The arguments, and the first and last lines of standard output; no lines when the window is
    // to start, as it does for every other argument.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("lastLine");
    const QString usage = u"Usage: datagram-window [--help | --version]"_s;
    const QString manual = u"More in the manual page: man datagram-window"_s;
    const QString version = u"datagram-window " DATAGRAM_WINDOW_VERSION ""_s;
    QTest::newRow("--help") << QStringList{u"--help"_s} << usage << manual;
    QTest::newRow("--version") << QStringList{u"--version"_s} << version << version;
    QTest::newRow("after a Qt option") << QStringList{u"-platform"_s, u"offscreen"_s, u"--version"_s} << version
                                       << version;
    QTest::newRow("the first of the two") << QStringList{u"--version"_s, u"--help"_s} << version << version;
    QTest::newRow("an unknown option starts the window") << QStringList{u"--verbose"_s} << QString() << QString();
    QTest::newRow("a near miss starts the window") << QStringList{u"-help"_s} << QString() << QString();
}

void CommandLineTest::informationOptionsAnswerWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QFETCH(QString, lastLine);
    QProcess program;
    program.start(u"" DATAGRAM_WINDOW_PROGRAM ""_s, arguments);
    QVERIFY(program.waitForFinished(30000));
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    if (firstLine.isEmpty()) {
        // The window found no display.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(errors.startsWith(noDisplayStart), qPrintable(errors));
        QCOMPARE(output, QString());
        return;
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(errors, QString());
    QVERIFY(output.endsWith(u'\n'));
    const QStringList lines = output.chopped(1).split(u'\n');
    QCOMPARE(lines.first(), firstLine);
    QCOMPARE(lines.last(), lastLine);
}

void CommandLineTest::noDisplayIsOneLineAndStatusOne_data()
{
    // What the environment names, Qt's platform, and the reason that the line gives.
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no display named") << QString() << QString() << u"xcb"_s
                                      << u"there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"_s;
    QTest::newRow("no X server") << u":4077"_s << QString() << u"xcb"_s
                                 << u"Qt cannot connect to the display (DISPLAY=:4077, QT_QPA_PLATFORM=xcb)"_s;
    QTest::newRow("no compositor") << QString() << u"wayland-4077"_s << u"wayland"_s
                                   << u"Qt cannot connect to the display (WAYLAND_DISPLAY=wayland-4077, "
                                      "QT_QPA_PLATFORM=wayland)"_s;
}

// In place of Qt's abort with its advice to reinstall, and of a core dump: one line that says
// what is missing and how to do without it, and exit status 1.
void CommandLineTest::noDisplayIsOneLineAndStatusOne()
{
    QFETCH(QString, display);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, platform);
    QFETCH(QString, reason);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, platform);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    if (!display.isEmpty())
        environment.insert(u"DISPLAY"_s, display);
    if (!waylandDisplay.isEmpty())
        environment.insert(u"WAYLAND_DISPLAY"_s, waylandDisplay);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(u"" DATAGRAM_WINDOW_PROGRAM ""_s, {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), noDisplayStart + reason + noDisplayEnd);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void CommandLineTest::unwritableOutputFailsInformationOptions_data()
{
    // What standard output is: a device that is always full, or no descriptor at all. The answer
    // is lost either way, and the exit status must say so, as for any tool whose output a script reads.
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("closed");
    for (const QString& option : {u"--help"_s, u"--version"_s}) {
        QTest::addRow("%s to /dev/full", qPrintable(option)) << option << false;
        QTest::addRow("%s to a closed output", qPrintable(option)) << option << true;
    }
}

void CommandLineTest::unwritableOutputFailsInformationOptions()
{
    QFETCH(QString, option);
    QFETCH(bool, closed);
    QProcess program;
    program.setStandardOutputFile(u"/dev/full"_s);
    if (closed)
        program.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    program.start(u"" DATAGRAM_WINDOW_PROGRAM ""_s, {option});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() != 0, "the answer was lost, and the exit status is 0");
}

TEST_NETWORK_ONLY

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
