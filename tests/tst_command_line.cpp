// SPDX-License-Identifier: MIT
#include "TestNetwork.h"

#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

// The program's --help and --version, run as a user runs them: the real program, with no display
// (its test properties unset DISPLAY and WAYLAND_DISPLAY and ask Qt for X11), so that a run that
// started the window would end in Qt's abort for want of one.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void informationOptionsAnswerWithoutWindow_data();
    void informationOptionsAnswerWithoutWindow();
    void unwritableOutputFailsInformationOptions_data();
    void unwritableOutputFailsInformationOptions();
};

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
        // Qt found no display for the window and aborted the program.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QVERIFY2(errors.contains(u"could not connect to display"_s), qPrintable(errors));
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
