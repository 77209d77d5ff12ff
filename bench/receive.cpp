// SPDX-License-Identifier: MIT
// The program's window taking a bounded flood through its real read handler, which replaces the
// held text of Memo1 with each datagram, while a 10 ms timer in the same event loop records how
// late it fires. The same timer first runs for a second on the idle loop, as the baseline of
// lateness. Before that, the floor of showing one datagram of the flood in Memo1 (bench::BareBox),
// the median of three, as the floor of lateness under a flood of texts dear to lay out.
//
//   bench-receive SENDER ADDRESS PORT SIZE COUNT SECONDS SHAPE SENDERS
#include "BareBox.h"
#include "Flood.h"
#include "LatenessProbe.h"
#include "WindowUnderTest.h"
#include "Payload.h"
#include "Unit1.h"
#include "WrapChoice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Stands between the server and the window's read handler: counts each datagram, passes it on,
// and notices the one-byte end marker, which it keeps from the handler.
class CountingReader : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void UDPRead(QObject* sender, TStream* data, TIdSocketHandle* binding)
    {
        if (data->GetSize() == 1) {
            char byte = 0;
            data->ReadBuffer(&byte, 1);
            if (byte == bench::endMarker) {
                markerSeen = true;
                return;
            }
            data->SetPosition(0);
        }
        if (received++ == 0)
            first = clock.nsecsElapsed();
        last = clock.nsecsElapsed();
        Form1->IdUDPServer1UDPRead(sender, data, binding);
    }

    QElapsedTimer clock;
    long received = 0;
    qint64 first = 0;
    qint64 last = 0;
    bool markerSeen = false;
};

} // namespace

int main(int argc, char** argv)
{
    const std::optional<bench::Flood::Settings> arguments = bench::Flood::Settings::fromArguments(argc, argv);
    if (!arguments)
        return 2;
    const bench::Flood::Settings& settings = *arguments;

    bench::WindowUnderTest window;
    if (!Form1->IdUDPServer1->GetActive()) {
        std::fprintf(stderr, "bench-receive: the window's server does not listen\n");
        return 1;
    }
    CountingReader reader;
    reader.clock.start();
    Form1->IdUDPServer1->OnUDPRead.bind(
        &reader,
        reader.metaObject()->method(reader.metaObject()->indexOfMethod("UDPRead(QObject*,TStream*,TIdSocketHandle*)")));

    bench::LatenessProbe idle;
    bench::LatenessProbe busy;
    bench::Flood flood(settings);
    QTimer watch; // the bench's own bookkeeping, not the program's: senders done, marker resent
    watch.setInterval(20);
    bool sendersDone = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (reader.markerSeen) {
            busy.stop();
            watch.stop();
            QApplication::quit();
            return;
        }
        if (!sendersDone)
            sendersDone = flood.finished();
        if (sendersDone)
            bench::sendEndMarker(settings.address, settings.port);
    });
    std::vector<double> floors;
    QTimer::singleShot(50, [&] {
        const QByteArray text = QByteArray::fromStdString(
            bench::payload(bench::shapeFromName(settings.shape.c_str()), std::size_t(settings.size)));
        TMemo* memo = Form1->Memo1;
        const QTextOption::WrapMode mode = WrapChoice::choose(
                                               TMemo::displayText(text), QFontMetricsF(memo->document()->defaultFont()),
                                               memo->viewport()->width() - 2 * memo->document()->documentMargin())
                                               .mode;
        // Over the box for as long as it is measured, before the flood.
        bench::BareBox bare(*memo, memo->mapTo(Form1, memo->viewport()->pos()));
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            bare.show(text, mode);
            floors.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    });
    QTimer::singleShot(200, [&] { idle.arm(); });
    QTimer::singleShot(1200, [&] {
        idle.stop();
        flood.start();
        busy.arm();
        watch.start();
    });
    QTimer::singleShot(int(settings.seconds * 1000) + 20000, [] {
        std::fprintf(stderr, "bench-receive: the flood did not end in time\n");
        QApplication::exit(1);
    });

    Application->Run();
    if (!window.failure.isEmpty()) {
        std::fprintf(stderr, "bench-receive: %s\n", qPrintable(window.failure));
        return 1;
    }
    if (!reader.markerSeen)
        return 1;
    const long sent = flood.sent();
    const double seconds = double(reader.last - reader.first) / 1e9;
    std::printf("sent %ld\nreceived %ld\nlost %ld\nrate %.0f\n", sent, reader.received, sent - reader.received,
                reader.received > 1 && seconds > 0 ? double(reader.received - 1) / seconds : 0.0);
    std::printf("lateness_p99_ms %.3f\nlateness_max_ms %.3f\n", bench::percentile(busy.samples, 0.99),
                bench::percentile(busy.samples, 1.0));
    const auto worst = std::max_element(busy.samples.begin(), busy.samples.end());
    std::printf("lateness_samples %zu\nlateness_worst_at %td\n", busy.samples.size(), worst - busy.samples.begin());
    if (std::getenv("BENCH_TRACE"))
        for (double sample : busy.samples)
            std::fprintf(stderr, "%.1f ", sample);
    std::printf("floor_ms %.3f\n", bench::percentile(floors, 0.5));
    std::printf("idle_lateness_p99_ms %.3f\nidle_lateness_max_ms %.3f\n", bench::percentile(idle.samples, 0.99),
                bench::percentile(idle.samples, 1.0));
    return 0;
}

#include "receive.moc"
