// SPDX-License-Identifier: MIT
// The time from a change of the machine's local address to the window listening on the new one.
// Each repetition replaces the address of the test network's interface (one `ip -batch`: the old
// address removed, the new one added, as a new lease does) and sends a datagram to the new
// address and port 9000 every millisecond until the window's read handler gets one; the baseline
// is the time the change itself takes, until `ip` has exited. Then the window's wake-ups (all its
// threads' context switches) over an idle span before the first change and after the last one.
//
//   bench-follow REPETITIONS IDLE-SECONDS
#include "WindowUnderTest.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <cstdlib>

namespace {

// Stands for the window's read handler: notes when the first probe of this repetition arrives
// (one of the last repetition's may still wait in the socket).
class ProbeReader : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void UDPRead(QObject*, TStream* data, TIdSocketHandle*)
    {
        QByteArray payload(data->GetSize(), Qt::Uninitialized);
        data->ReadBuffer(payload.data(), payload.size());
        if (arrived < 0 && payload == probe)
            arrived = clock.nsecsElapsed();
    }

    QElapsedTimer clock;
    QByteArray probe;
    qint64 arrived = -1;
};

long long wakeups()
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

long long idleWakeups(int seconds)
{
    const long long before = wakeups();
    QTimer::singleShot(seconds * 1000, qApp, &QApplication::quit);
    QApplication::exec();
    // The benchmark's own wake-up, for the span's end.
    return wakeups() - before - 1;
}

void fail(const char* what)
{
    std::fprintf(stderr, "bench-follow: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        fail("usage: bench-follow REPETITIONS IDLE-SECONDS");
    const int repetitions = std::atoi(argv[1]);
    const int idleSeconds = std::atoi(argv[2]);

    bench::WindowUnderTest window;
    if (Form1->IdUDPServer1->GetBinding()->GetIP() != "10.77.0.1")
        fail("the window does not listen on 10.77.0.1");
    ProbeReader reader;
    Form1->IdUDPServer1->OnUDPRead.bind(
        &reader,
        reader.metaObject()->method(reader.metaObject()->indexOfMethod("UDPRead(QObject*,TStream*,TIdSocketHandle*)")));
    std::printf("idle_before_wakeups %lld\n", idleWakeups(idleSeconds));

    QUdpSocket prober;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        const QString from = repetition % 2 ? QStringLiteral("10.77.0.7") : QStringLiteral("10.77.0.1");
        const QString to = repetition % 2 ? QStringLiteral("10.77.0.1") : QStringLiteral("10.77.0.7");
        QProcess ip;
        ip.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        qint64 changed = -1;
        QObject::connect(&ip, &QProcess::finished, [&] { changed = reader.clock.nsecsElapsed(); });
        // At most 5 s of probes, one a millisecond.
        int probes = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            prober.writeDatagram(reader.probe, QHostAddress(to), 9000);
            if ((reader.arrived >= 0 && changed >= 0) || ++probes == 5000)
                QApplication::quit();
        });
        reader.arrived = -1;
        reader.probe = "probe " + QByteArray::number(repetition);
        reader.clock.start();
        ip.start(QStringLiteral("ip"), {QStringLiteral("-batch"), QStringLiteral("-")});
        ip.write(QStringLiteral("address del %1/24 dev veth-local\naddress add %2/24 dev veth-local\n")
                     .arg(from, to)
                     .toLatin1());
        ip.closeWriteChannel();
        probe.start();
        QApplication::exec();
        if (reader.arrived < 0 || ip.exitCode() != 0)
            fail("the window did not follow the address within 5 s");
        std::printf("follow_ms %.3f\n", double(reader.arrived) / 1e6);
        std::printf("change_ms %.3f\n", double(changed) / 1e6);
    }
    std::printf("idle_after_wakeups %lld\n", idleWakeups(idleSeconds));
    // The network as it was, for whatever runs after.
    const auto ip = [](const QString& command) { return QProcess::execute(QStringLiteral("ip"), command.split(u' ')); };
    if (repetitions % 2 != 0
        && (ip(QStringLiteral("address del 10.77.0.7/24 dev veth-local")) != 0
            || ip(QStringLiteral("address add 10.77.0.1/24 dev veth-local")) != 0))
        fail("cannot put 10.77.0.1 back");
    if (!window.failure.isEmpty())
        fail(qPrintable(window.failure));
    return 0;
}

#include "follow.moc"
