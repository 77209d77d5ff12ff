// SPDX-License-Identifier: MIT
#include "ProgramEntry.h"
#include "TestNetwork.h"
#include "TForm.h"

#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;

// Each scenario runs the program's entry in a child process of its own, so that its exit status
// is real and every run starts without an application object.
namespace {

// Flushes after each line, because standard output is a pipe in the child and could otherwise hold
// the lines back until exit.
void report(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Marks the event loop as entered on its first turn.
void noteLoopEntry()
{
    // A zero timer fires only once a loop runs, so a run that throws before the loop leaves this
    // line out. It has no receiver, so it outlives a form whose constructor throws.
    QTimer::singleShot(0, [] { report("loop entered"); });
}

class TClosingForm : public TForm {
public:
    explicit TClosingForm(QObject* owner)
        : TForm(owner)
    {
        noteLoopEntry();
        QTimer::singleShot(0, this, &QWidget::close);
    }
};

class TFailingForm : public TForm {
public:
    explicit TFailingForm(QObject* owner)
        : TForm(owner)
    {
        // Scheduled before the throw, so that a loop entered in spite of the failure would add a
        // line and break the comparison.
        noteLoopEntry();
        throw Exception(u"the window cannot be built"_s);
    }
};

class TForeignFailureForm : public TForm {
public:
    explicit TForeignFailureForm(QObject* owner)
        : TForm(owner)
    {
        noteLoopEntry();
        throw 42;
    }
};

class TStandardFailureForm : public TForm {
public:
    explicit TStandardFailureForm(QObject* owner)
        : TForm(owner)
    {
        noteLoopEntry();
        // The text of what() must not reach the display: the expected line is "shown: []".
        throw std::runtime_error("a standard library failure");
    }
};

template <class Form>
int runEntry()
{
    TApplication application;
    // Takes the place of a message box, which would wait for a press; the brackets make an empty
    // message visible, as "shown: []".
    Application->setExceptionDisplay(
        [](const QString& message) { report(qPrintable(u"shown: ["_s + message + u']')); });
    // Stays null unless ProgramEntry stores a form, which is how the two outcomes are told apart.
    Form* form = nullptr;
    const int status = ProgramEntry(form);
    report(form ? "form stored" : "no form stored");
    return status;
}

int runScenario(const QByteArray& name)
{
    if (name == "closed")
        return runEntry<TClosingForm>();
    if (name == "failing")
        return runEntry<TFailingForm>();
    if (name == "foreign")
        return runEntry<TForeignFailureForm>();
    if (name == "standard")
        return runEntry<TStandardFailureForm>();
    // An unknown name must not pass for success: the parent expects 0.
    return 99;
}

} // namespace

class EntryTest : public QObject {
    Q_OBJECT

private slots:
    void entryAlwaysReturnsZero_data();
    void entryAlwaysReturnsZero();
};

void EntryTest::entryAlwaysReturnsZero_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("output");
    QTest::newRow("window closed") << u"closed"_s << QStringList{u"loop entered"_s, u"form stored"_s};
    QTest::newRow("failure while constructing skips the loop")
        << u"failing"_s << QStringList{u"shown: [the window cannot be built]"_s, u"no form stored"_s};
    QTest::newRow("failure of another kind shows an empty message")
        << u"foreign"_s << QStringList{u"shown: []"_s, u"no form stored"_s};
    QTest::newRow("a std::exception is of another kind too")
        << u"standard"_s << QStringList{u"shown: []"_s, u"no form stored"_s};
}

void EntryTest::entryAlwaysReturnsZero()
{
    QFETCH(QString, scenario);
    QFETCH(QStringList, output);
    QProcess child;
    // Errors go to the test's own error stream, which keeps them out of the output compared below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {u"--scenario"_s, scenario});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The final newline would leave an empty third part after "loop entered" and "form stored", so
    // empty parts are skipped.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), output);
}

TEST_NETWORK_ONLY

int main(int argc, char** argv)
{
    // Must come before QCoreApplication: runEntry makes an application object of its own, and Qt
    // allows one at a time.
    if (argc == 3 && QByteArray(argv[1]) == "--scenario")
        return runScenario(argv[2]);
    QCoreApplication application(argc, argv);
    EntryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entry.moc"
