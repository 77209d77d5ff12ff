// SPDX-License-Identifier: MIT
#include "ProgramFixture.h"
#include "TestNetwork.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Inside the test's network namespace this address stands for the machine's local address.
const QHostAddress localAddress = TestNetwork::localAddress();
constexpr quint16 listeningPort = TestNetwork::listeningPort;
const QString listeningSocket = u"udp "_s + localAddress.toString() + u':' + QString::number(listeningPort);
constexpr int startTimeoutMs = 30000;

// One socket of a process as the kernel's tables describe it, e.g. "udp 10.77.0.1:9000".
struct SocketEntry {
    QString description;
    qint64 receiveQueue = 0;
};

QString ipv4FromProc(const QString& hex)
{
    // The kernel prints the address as one host-order word of the network-order bytes.
    const quint32 word = hex.toUInt(nullptr, 16);
    return u"%1.%2.%3.%4"_s.arg(word & 0xff).arg(word >> 8 & 0xff).arg(word >> 16 & 0xff).arg(word >> 24);
}

// The rows of one of the process's /proc/PID/net tables below its heading, as fields, each row that
// has at least minimumFields of them.
void forEachTableRow(qint64 pid, const QString& table, qsizetype minimumFields,
                     const std::function<void(const QStringList&)>& take)
{
    QFile file(u"/proc/%1/net/%2"_s.arg(pid).arg(table));
    if (!file.open(QIODevice::ReadOnly))
        return;
    file.readLine();
    while (!file.atEnd()) {
        const QStringList fields = QString::fromLatin1(file.readLine()).trimmed().split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= minimumFields)
            take(fields);
    }
}

void readInetTable(qint64 pid, const QString& table, QHash<quint64, SocketEntry>& entries)
{
    forEachTableRow(pid, table, 10, [&](const QStringList& fields) {
        const QStringList local = fields[1].split(u':');
        const QString address = local[0].size() == 8 ? ipv4FromProc(local[0]) : u"[%1]"_s.arg(local[0]);
        const QString port = QString::number(local[1].toUInt(nullptr, 16));
        SocketEntry entry{u"%1 %2:%3"_s.arg(table, address, port), fields[4].section(u':', 1).toLongLong(nullptr, 16)};
        if (table.startsWith(u"tcp") && fields[3] == u"0A")
            entry.description += u" listening"_s;
        entries.insert(fields[9].toULongLong(), entry);
    });
}

void readUnixTable(qint64 pid, QHash<quint64, SocketEntry>& entries)
{
    forEachTableRow(pid, u"unix"_s, 7, [&](const QStringList& fields) {
        const bool listening = fields[3].toUInt(nullptr, 16) & 0x10000; // __SO_ACCEPTCON
        QString description = listening ? u"unix listening"_s : u"unix connected"_s;
        if (fields.size() > 7)
            description += u" bound to "_s + fields[7];
        entries.insert(fields[6].toULongLong(), {description});
    });
}

void readNetlinkTable(qint64 pid, QHash<quint64, SocketEntry>& entries)
{
    // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode; protocol 0 is the routing one.
    forEachTableRow(pid, u"netlink"_s, 10, [&](const QStringList& fields) {
        const QString protocol = fields[1] == u"0" ? u"route"_s : fields[1];
        entries.insert(fields[9].toULongLong(), {u"netlink %1 groups %2"_s.arg(protocol, fields[3])});
    });
}

// Every socket that the process holds open, listening, bound or connected.
QList<SocketEntry> socketsOf(qint64 pid)
{
    QHash<quint64, SocketEntry> table;
    for (const QString& name : {u"udp"_s, u"udp6"_s, u"tcp"_s, u"tcp6"_s, u"raw"_s, u"raw6"_s, u"udplite"_s})
        readInetTable(pid, name, table);
    readUnixTable(pid, table);
    readNetlinkTable(pid, table);

    QList<SocketEntry> sockets;
    const QDir descriptors(u"/proc/%1/fd"_s.arg(pid));
    for (const QString& name : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(name));
        static const QRegularExpression socketLink(u"socket:\\[(\\d+)\\]$"_s);
        const QRegularExpressionMatch match = socketLink.match(target);
        if (!match.hasMatch())
            continue;
        const quint64 inode = match.captured(1).toULongLong();
        sockets.append(table.value(inode, {u"socket %1 of another family"_s.arg(inode)}));
    }
    return sockets;
}

// Everything below root, with the paths relative to it; except lists paths that a session provides.
QStringList filesBelow(const QString& root, const QStringList& except = {})
{
    QStringList found;
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = QDir(root).relativeFilePath(entries.next());
        if (!except.contains(path))
            found.append(path);
    }
    found.sort();
    return found;
}

// A bounded flood of datagrams from a thread of its own, until stopped, the count is sent or the
// time is up, whichever comes first.
class Flood {
public:
    Flood(int count, std::chrono::seconds limit)
        : m_thread([this, count, limit] { run(count, limit); })
    {
    }
    ~Flood()
    {
        stop = true;
        m_thread.join();
    }

    std::atomic<bool> stop = false;
    std::atomic<bool> sending = true;
    std::atomic<int> sent = 0;

private:
    void run(int count, std::chrono::seconds limit)
    {
        const int descriptor = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(listeningPort);
        target.sin_addr.s_addr = htonl(localAddress.toIPv4Address());
        QByteArray payload(65507, 'f');
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count && !stop && std::chrono::steady_clock::now() - start < limit; ++i) {
            // Mostly small, every tenth one as large as a datagram can be.
            const qsizetype size = i % 10 == 9 ? payload.size() : i % 1400;
            if (::sendto(descriptor, payload.constData(), size_t(size), 0, reinterpret_cast<sockaddr*>(&target),
                         sizeof target)
                >= 0)
                sent = i + 1;
        }
        ::close(descriptor);
        sending = false;
    }

    std::thread m_thread;
};

} // namespace

// The built program, started as a user starts it: under an X server, in an empty working folder,
// with a home folder of its own, inside the test's network namespace.
class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writesNothingAndListensOnlyOnItsPort();
    void closingDuringFloodExitsWithZero();
    void endingSignalEndsProgramWithZero_data();
    void endingSignalEndsProgramWithZero();
    void windowOpensWithinFreeArea_data();
    void windowOpensWithinFreeArea();
    void startsWithStandardDescriptorsClosed_data();
    void startsWithStandardDescriptorsClosed();

private:
    void startProgram(const std::function<void(QProcessEnvironment&)>& changeEnvironment = {},
                      const QString& redirections = {});
    void waitUntilReading();
    void closeAndExpectCleanExit(const std::function<void()>& whileExiting = {});
    void expectCleanExit();

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_home;
    ProgramFixture m_program{QStringLiteral(DATAGRAM_WINDOW_PROGRAM)};
    std::uint32_t m_window = 0;
};

void ProgramTest::initTestCase()
{
    // The private X server and session bus of tests/session-run.
    QVERIFY(m_program.connectToSession());
}

void ProgramTest::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid() && m_home->isValid());
    // A login session provides the runtime folder; Qt would create it otherwise.
    QVERIFY(QDir(m_home->path()).mkdir(u"runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void ProgramTest::cleanup()
{
    m_program.kill();
    QVERIFY(m_program.x->setWorkArea({}));
    m_window = 0;
}

void ProgramTest::startProgram(const std::function<void(QProcessEnvironment&)>& changeEnvironment,
                               const QString& redirections)
{
    QProcessEnvironment environment;
    const QString home = m_home->path();
    environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    environment.insert(u"LANG"_s, u"C.UTF-8"_s);
    environment.insert(u"DISPLAY"_s, m_program.display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/runtime"_s);
    // As on a desktop, the session has a bus; without one, libdbus would launch one of its own.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    // A sanitizer build reports through these, and must report nothing.
    const QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {u"ASAN_OPTIONS"_s, u"LSAN_OPTIONS"_s, u"UBSAN_OPTIONS"_s}) {
        if (outer.contains(name))
            environment.insert(name, outer.value(name));
    }
    if (changeEnvironment)
        changeEnvironment(environment);
    m_program.process.setProcessEnvironment(environment);
    m_program.process.setWorkingDirectory(m_work->path());
    m_program.process.setProcessChannelMode(QProcess::SeparateChannels);
    if (redirections.isEmpty()) {
        QVERIFY(m_program.start());
        return;
    }
    // The shell's exec keeps its PID, so the process is the program's itself.
    m_program.process.start(u"/bin/sh"_s,
                            {u"-c"_s, u"exec \"$0\" "_s + redirections, QStringLiteral(DATAGRAM_WINDOW_PROGRAM)});
    QVERIFY2(m_program.process.waitForStarted(), qPrintable(m_program.process.errorString()));
}

void ProgramTest::waitUntilReading()
{
    const qint64 pid = m_program.process.processId();
    QTRY_VERIFY_WITH_TIMEOUT((m_window = m_program.x->windowOf(pid)) != 0, startTimeoutMs);
    const auto ownSocket = [pid] {
        for (const SocketEntry& socket : socketsOf(pid)) {
            if (socket.description == listeningSocket)
                return socket;
        }
        return SocketEntry{};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!ownSocket().description.isEmpty(), startTimeoutMs);

    // The datagram is queued on the program's socket as the send returns; it is read once the
    // queue is empty again.
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram("are you there?", localAddress, listeningPort), qint64(14));
    QTRY_COMPARE_WITH_TIMEOUT(ownSocket().receiveQueue, qint64(0), startTimeoutMs);
    QCOMPARE(m_program.process.state(), QProcess::Running);
}

void ProgramTest::closeAndExpectCleanExit(const std::function<void()>& whileExiting)
{
    m_program.x->requestClose(m_window);
    QVERIFY(m_program.process.waitForFinished(startTimeoutMs));
    if (whileExiting)
        whileExiting();
    expectCleanExit();
}

void ProgramTest::expectCleanExit()
{
    const QByteArray errors = m_program.process.readAllStandardError();
    QVERIFY2(m_program.process.exitStatus() == QProcess::NormalExit && m_program.process.exitCode() == 0,
             errors.constData());
    QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
}

void ProgramTest::writesNothingAndListensOnlyOnItsPort()
{
    startProgram();
    waitUntilReading();

    QStringList sockets;
    for (const SocketEntry& socket : socketsOf(m_program.process.processId())) {
        // Its connection to the X server is the one other socket it may hold.
        if (socket.description != u"unix connected")
            sockets.append(socket.description);
    }
    sockets.sort();
    // Beside its port on the local address: the same port at the broadcast addresses of its
    // interface, and word of the network's changes (links, RTMGRP_LINK, and IPv4 addresses,
    // RTMGRP_IPV4_IFADDR).
    const QString broadcasts
        = u"udp %1:%2, udp 255.255.255.255:%2"_s.arg(QLatin1String(TestNetwork::localBroadcastIPv4)).arg(listeningPort);
    QCOMPARE(sockets.join(u", "), u"netlink route groups 00000011, "_s + listeningSocket + u", "_s + broadcasts);
    QCOMPARE(filesBelow(m_work->path()).join(u", "), QString());
    QCOMPARE(filesBelow(m_home->path(), {u"runtime"_s}).join(u", "), QString());

    closeAndExpectCleanExit();
    // Once the program is gone, nothing of it is left behind either.
    QCOMPARE(filesBelow(m_work->path()).join(u", "), QString());
    QCOMPARE(filesBelow(m_home->path(), {u"runtime"_s}).join(u", "), QString());
    QVERIFY(!QFile::exists(m_home->filePath(u".dbus"_s)));
}

void ProgramTest::closingDuringFloodExitsWithZero()
{
    startProgram();
    waitUntilReading();

    Flood flood(2'000'000, std::chrono::seconds(30));
    QTRY_VERIFY(flood.sent > 10'000);
    bool floodWhenExited = false;
    closeAndExpectCleanExit([&] { floodWhenExited = flood.sending; });
    qInfo("%d datagrams sent before the program had exited", flood.sent.load());
    QVERIFY2(floodWhenExited, "the flood ended before the program did");
}

void ProgramTest::endingSignalEndsProgramWithZero_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("messageBoxOpen");
    for (const auto& [name, number] : {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}}) {
        QTest::addRow("%s", name) << number << false;
        QTest::addRow("%s while a message box is open", name) << number << true;
    }
}

// What a desktop session, a terminal or a service manager sends when it ends.
void ProgramTest::endingSignalEndsProgramWithZero()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, messageBoxOpen);

    // With its port taken, the program says so in a message box as its window opens.
    QUdpSocket portHolder;
    if (messageBoxOpen)
        QVERIFY2(portHolder.bind(localAddress, listeningPort), qPrintable(portHolder.errorString()));
    startProgram();
    if (messageBoxOpen)
        QTRY_COMPARE_WITH_TIMEOUT(m_program.x->windowsOf(m_program.process.processId()).size(), size_t(2),
                                  startTimeoutMs);
    else
        waitUntilReading();

    QCOMPARE(::kill(pid_t(m_program.process.processId()), signalNumber), 0);
    QVERIFY(m_program.process.waitForFinished(startTimeoutMs));
    expectCleanExit();
}

void ProgramTest::windowOpensWithinFreeArea_data()
{
    // On the 800x600 screen of the test's session, the stored frame (330x191 at 252,132) fits as
    // stored; the panels of a desktop, named by the work area, leave it less room.
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("no panel") << QRect() << QPoint(252, 132);
    QTest::newRow("below a top panel") << QRect(0, 200, 800, 400) << QPoint(252, 200);
    QTest::newRow("above a bottom panel") << QRect(0, 0, 800, 250) << QPoint(252, 59);
    QTest::newRow("right of a left panel") << QRect(300, 0, 500, 600) << QPoint(300, 132);
    QTest::newRow("left of a right panel") << QRect(0, 0, 500, 600) << QPoint(170, 132);
}

// Where the window opens on a real X server whose free area is smaller than the screen: within
// that area, as the X server itself places it. No window manager runs, so no frame is added.
void ProgramTest::windowOpensWithinFreeArea()
{
    QFETCH(QRect, workArea);
    QFETCH(QPoint, expected);

    QVERIFY(m_program.x->setWorkArea(workArea));
    startProgram();
    waitUntilReading();
    QCOMPARE(m_program.x->positionOf(m_window), expected);
    closeAndExpectCleanExit();
}

void ProgramTest::startsWithStandardDescriptorsClosed_data()
{
    QTest::addColumn<QString>("redirections");
    QTest::newRow("output and error") << u">&- 2>&-"_s;
    QTest::newRow("input, output and error") << u"<&- >&- 2>&-"_s;
}

// As a launcher, a service or a shell under su may start it, without a runtime folder either,
// so that Qt warns on standard error as it starts.
void ProgramTest::startsWithStandardDescriptorsClosed()
{
    QFETCH(QString, redirections);
    startProgram(
        [this](QProcessEnvironment& environment) {
            environment.remove(u"XDG_RUNTIME_DIR"_s);
            // Where Qt then makes a runtime folder of its own.
            environment.insert(u"TMPDIR"_s, m_home->path());
        },
        redirections);
    waitUntilReading();
    QCOMPARE(::kill(pid_t(m_program.process.processId()), SIGTERM), 0);
    QVERIFY(m_program.process.waitForFinished(startTimeoutMs));
    expectCleanExit();
}

TEST_NETWORK_ONLY

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
