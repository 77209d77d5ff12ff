// SPDX-License-Identifier: MIT
#include "CollectedFailures.h"
#include "Datagrams.h"
#include "HostLookup.h"
#include "NameServer.h"
#include "ProgramEntry.h"
#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Sending to a host name whose name server is slow or silent. Runs under netns-run --resolver
// 127.0.0.53, where names other than localhost come only from this test's NameServer, which
// gives 127.0.0.1 for every name.
namespace {

const QHostAddress nameServerAddress(u"127.0.0.53"_s);

void fillIn(const QString& host, quint16 port, const AnsiString& message)
{
    Form1->Edit1->setText(host);
    Form1->Edit2->setText(QString::number(port));
    Form1->Edit3->SetText(message);
}

int threadsOfThisProcess()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

void report(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The program's entry in a child process: one click on a slow name, and the window closed as
// soon as a line comes on standard input.
int runClickThenClose(quint16 port)
{
    TApplication application;
    Application->Initialize();
    Application->setExceptionDisplay([](const QString& message) { report(qPrintable(u"shown: "_s + message)); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] { Form1->close(); });
    QTimer::singleShot(0, [port] {
        fillIn(u"slow.test"_s, port, "never sent");
        Form1->Button1->click();
        report("clicked");
    });
    const int status = ProgramEntry(Form1);
    report("entry returned");
    return status;
}

} // namespace

class NameLookupTest : public QObject {
    Q_OBJECT

    TApplication m_application;

private slots:
    void init();
    void cleanup();

    void windowWorksWhileNameIsLookedUp();
    void datagramsLeaveInClickOrder_data();
    void datagramsLeaveInClickOrder();
    void nameOfBothFamiliesIsSentOverIPv4();
    void nameIsAskedInAsciiAndSentToItsAddress_data();
    void nameIsAskedInAsciiAndSentToItsAddress();
    void silentNameServerEndsInMessage();
    void pendingLookupFreedWhileProgramGoesOn();
    void closingDuringLookupExitsAtOnce();

private:
    void click(const QString& host, const AnsiString& message);

    std::unique_ptr<NameServer> m_nameServer;
    std::unique_ptr<QUdpSocket> m_receiver;
    QStringList m_shown;
    std::optional<CollectedFailures> m_collecting;
};

void NameLookupTest::init()
{
    m_nameServer = std::make_unique<NameServer>(nameServerAddress, QHostAddress::LocalHost);
    QVERIFY(m_nameServer->isListening());
    m_receiver = std::make_unique<QUdpSocket>();
    QVERIFY(m_receiver->bind(QHostAddress::LocalHost, 0));
    m_collecting.emplace(m_shown);
    Form1 = new TForm1(nullptr);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void NameLookupTest::cleanup()
{
    delete Form1;
    Form1 = nullptr;
    m_collecting.reset();
    m_receiver.reset();
    m_nameServer.reset();
}

void NameLookupTest::click(const QString& host, const AnsiString& message)
{
    fillIn(host, m_receiver->localPort(), message);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
}

void NameLookupTest::windowWorksWhileNameIsLookedUp()
{
    m_nameServer->setDelay(3s);
    click(u"slow.test"_s, "looked up");
    // The click has done all of its steps: the client holds this click's destination.
    QVERIFY(Form1->IdUDPClient1->GetActive());
    QCOMPARE(Form1->IdUDPClient1->GetHost(), "slow.test");
    QCOMPARE(Form1->IdUDPClient1->GetPort(), int(m_receiver->localPort()));

    // A timer and a typed key, each noting whether the name server had answered by then.
    std::optional<int> answersAtTimer;
    std::optional<int> answersAtKey;
    QTimer::singleShot(10, this, [&] { answersAtTimer = m_nameServer->answers(); });
    connect(Form1->Edit3, &QLineEdit::textEdited, this, [&] { answersAtKey = m_nameServer->answers(); });
    QCoreApplication::postEvent(Form1->Edit3, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s));
    QCoreApplication::postEvent(Form1->Edit3, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, u"x"_s));
    QTRY_VERIFY(answersAtTimer && answersAtKey);
    QCOMPARE(*answersAtTimer, 0);
    QCOMPARE(*answersAtKey, 0);
    QCOMPARE(Form1->Edit3->GetText(), "looked upx");
    QVERIFY(m_nameServer->queries() > 0);

    // A click to another port meanwhile: it waits for the name, and changes nothing of that click.
    QUdpSocket otherReceiver;
    QVERIFY(otherReceiver.bind(QHostAddress::LocalHost, 0));
    fillIn(u"127.0.0.1"_s, otherReceiver.localPort(), "to the other port");
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    // The datagram carries the host, port and text of its click, and comes once.
    QCOMPARE(nextDatagram(*m_receiver), "looked up");
    QVERIFY(m_nameServer->answers() > 0);
    QCOMPARE(nextDatagram(otherReceiver), "to the other port");
    QVERIFY(!m_receiver->hasPendingDatagrams());
    QVERIFY(!otherReceiver.hasPendingDatagrams());
    QCOMPARE(m_shown, QStringList());
}

void NameLookupTest::datagramsLeaveInClickOrder_data()
{
    // Each click's host, and how long the name server takes for that name.
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QList<int>>("delaysMs");
    // The names the name server is asked for: two clicks on one name while it is looked up share
    // the lookup.
    QTest::addColumn<QByteArrayList>("lookedUp");
    QTest::newRow("slow name, then literal")
        << QStringList{u"slow.test"_s, u"127.0.0.1"_s} << QList<int>{1000, 0} << QByteArrayList{"slow.test"};
    QTest::newRow("slow name twice, then literal") << QStringList{u"slow.test"_s, u"slow.test"_s, u"127.0.0.1"_s}
                                                   << QList<int>{1000, 1000, 0} << QByteArrayList{"slow.test"};
    QTest::newRow("name, then a slower name, then literal")
        << QStringList{u"slow.test"_s, u"slower.test"_s, u"127.0.0.1"_s} << QList<int>{500, 1500, 0}
        << QByteArrayList{"slow.test", "slower.test"};
    QTest::newRow("slow name, then a faster name, then literal")
        << QStringList{u"slow.test"_s, u"faster.test"_s, u"127.0.0.1"_s} << QList<int>{1500, 500, 0}
        << QByteArrayList{"slow.test", "faster.test"};
}

void NameLookupTest::datagramsLeaveInClickOrder()
{
    QFETCH(QStringList, hosts);
    QFETCH(QList<int>, delaysMs);
    QFETCH(QByteArrayList, lookedUp);
    for (int i = 0; i < hosts.size(); ++i)
        m_nameServer->setDelay(hosts[i].toUtf8(), std::chrono::milliseconds(delaysMs[i]));
    for (int i = 0; i < hosts.size(); ++i)
        click(hosts[i], QByteArray::number(i + 1));
    QVERIFY(!m_receiver->hasPendingDatagrams()); // the literal waits behind the names
    for (int i = 0; i < hosts.size(); ++i)
        QCOMPARE(nextDatagram(*m_receiver), QByteArray::number(i + 1));
    QVERIFY(!m_receiver->hasPendingDatagrams());
    QByteArrayList asked = m_nameServer->askedForIPv4();
    std::sort(asked.begin(), asked.end());
    std::sort(lookedUp.begin(), lookedUp.end());
    QCOMPARE(asked, lookedUp);
    QCOMPARE(m_shown, QStringList());
}

void NameLookupTest::nameOfBothFamiliesIsSentOverIPv4()
{
    // The resolver puts ::1 before 127.0.0.1; a copy of the window listens on IPv4 only.
    m_nameServer->setIPv6Answer("both.test", QHostAddress::LocalHostIPv6);
    QUdpSocket receiver6;
    QVERIFY(receiver6.bind(QHostAddress::LocalHostIPv6, m_receiver->localPort()));
    click(u"both.test"_s, "over IPv4");
    QCOMPARE(nextDatagram(*m_receiver), "over IPv4");
    // A marker sent over IPv6 after it is the first datagram there.
    click(u"::1"_s, "marker");
    QCOMPARE(nextDatagram(receiver6), "marker");
    QCOMPARE(m_shown, QStringList());
}

void NameLookupTest::nameIsAskedInAsciiAndSentToItsAddress_data()
{
    QTest::addColumn<QString>("host");
    // The name as the name server is asked for it: a name servers knows only ASCII.
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<bool>("ipv6Only");
    QTest::newRow("ASCII name") << u"plain.test"_s << "plain.test"_ba << false;
    QTest::newRow("name with a letter not in ASCII") << u"bücher.test"_s << "xn--bcher-kva.test"_ba << false;
    QTest::newRow("name with only an IPv6 address") << u"six.test"_s << "six.test"_ba << true;
}

void NameLookupTest::nameIsAskedInAsciiAndSentToItsAddress()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, asked);
    QFETCH(bool, ipv6Only);

    if (ipv6Only)
        m_nameServer->setIPv6Only(asked, QHostAddress::LocalHostIPv6);
    QUdpSocket receiver6;
    QVERIFY(receiver6.bind(QHostAddress::LocalHostIPv6, m_receiver->localPort()));
    click(host, "to the name");
    QCOMPARE(nextDatagram(ipv6Only ? receiver6 : *m_receiver), "to the name");
    QCOMPARE(m_nameServer->askedForIPv4(), QByteArrayList{asked});
    QCOMPARE(m_shown, QStringList());
}

void NameLookupTest::silentNameServerEndsInMessage()
{
    m_nameServer->setDelay(std::nullopt);
    click(u"silent.test"_s, "never");
    QTRY_COMPARE_WITH_TIMEOUT(m_shown.size(), 1, int(std::chrono::milliseconds(HostLookup::limit + 10s).count()));
    QCOMPARE(m_shown.first(),
             u"Cannot send to 'silent.test' port %1: the host cannot be resolved (no answer "
             u"within %2 seconds)"_s.arg(m_receiver->localPort())
                 .arg(HostLookup::limit.count()));

    // The window still sends, the silent name sent nothing, and its message came once.
    click(u"127.0.0.1"_s, "after");
    QCOMPARE(nextDatagram(*m_receiver), "after");
    QVERIFY(!m_receiver->hasPendingDatagrams());
    QCOMPARE(m_shown.size(), 1);
}

void NameLookupTest::pendingLookupFreedWhileProgramGoesOn()
{
    // The window, and with it its client and the lookup it waits for, goes while the lookup's
    // thread still waits for the name server; the thread ends later, with its answer unclaimed.
    // Under AddressSanitizer (tools/test-sanitizers) a thread that still reported to the freed
    // lookup is a use after free.
    m_nameServer->setDelay(300ms);
    const int threadsBefore = threadsOfThisProcess();
    QSignalSpy answered(m_nameServer.get(), &NameServer::answered);
    click(u"slow.test"_s, "never sent");
    QTRY_VERIFY(m_nameServer->queries() > 0);
    QCOMPARE(threadsOfThisProcess(), threadsBefore + 1);
    delete Form1;
    Form1 = nullptr;
    QTRY_VERIFY(answered.size() > 0);
    QTRY_COMPARE(threadsOfThisProcess(), threadsBefore);

    // The program goes on: a new window sends, and nothing of the freed one is sent or shown.
    Form1 = new TForm1(nullptr);
    Form1->show();
    click(u"127.0.0.1"_s, "after");
    QCOMPARE(nextDatagram(*m_receiver), "after");
    QVERIFY(!m_receiver->hasPendingDatagrams());
    QCOMPARE(m_shown, QStringList());
}

void NameLookupTest::closingDuringLookupExitsAtOnce()
{
    // The child's window listens on the local address's port 9000 in place of this one's.
    delete Form1;
    Form1 = nullptr;
    m_nameServer->setDelay(3s);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    std::optional<int> answersAtExit;
    connect(&child, &QProcess::finished, this, [&] { answersAtExit = m_nameServer->answers(); });
    child.start(QCoreApplication::applicationFilePath(),
                {u"--click-then-close"_s, QString::number(m_receiver->localPort())});
    QTRY_VERIFY_WITH_TIMEOUT(m_nameServer->queries() > 0, 10000);
    child.write("close\n");
    QTRY_VERIFY_WITH_TIMEOUT(answersAtExit.has_value(), 20000);

    QCOMPARE(*answersAtExit, 0); // it ended while its lookup still waited for the answer
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList output = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(output == (QStringList{u"clicked"_s, u"entry returned"_s}), qPrintable(output.join(u" / ")));
    QVERIFY(!m_receiver->hasPendingDatagrams());
}

TEST_NETWORK_ONLY

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--click-then-close")
        return runClickThenClose(quint16(QByteArray(argv[2]).toUInt()));
    QApplication application(argc, argv);
    NameLookupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_name_lookup.moc"
