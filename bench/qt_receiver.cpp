// SPDX-License-Identifier: MIT
// Qt's own way of receiving, for docs/decisions.md: a QUdpSocket read on readyRead while
// hasPendingDatagrams(), keeping a copy of the last datagram, under the same bounded flood as
// bench-raw-receiver. Besides the rate and the loss it reports how often a 10 ms timer on the same
// loop fired during the flood, and the longest time one readyRead held the loop.
//
//   bench-qt-receiver SENDER ADDRESS PORT SIZE COUNT SECONDS SHAPE SENDERS
#include "Flood.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s SENDER ADDRESS PORT SIZE COUNT SECONDS SHAPE SENDERS\n", argv[0]);
        return 2;
    }
    const bench::Flood::Settings settings{
        argv[1], argv[2],           std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), std::atof(argv[6]),
        argv[7], std::atoi(argv[8])};

    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QString::fromStdString(settings.address)), quint16(settings.port))) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(socket.errorString()));
        return 1;
    }
    long received = 0;
    double first = 0, last = 0, longestTurn = 0;
    bool markerSeen = false;
    QByteArray held;
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        const double start = bench::monotonicSeconds();
        while (socket.hasPendingDatagrams()) {
            const QByteArray data = socket.receiveDatagram().data();
            if (data.size() == 1 && data[0] == bench::endMarker) {
                markerSeen = true;
                application.quit();
                continue;
            }
            held = data;
            const double now = bench::monotonicSeconds();
            if (received++ == 0)
                first = now;
            last = now;
        }
        longestTurn = std::max(longestTurn, bench::monotonicSeconds() - start);
    });

    long timerFirings = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++timerFirings; });

    bench::Flood flood(settings);
    bool sendersDone = false;
    double markerSent = 0;
    QTimer endWatch;
    endWatch.setInterval(20);
    QObject::connect(&endWatch, &QTimer::timeout, [&] {
        if (!sendersDone)
            sendersDone = flood.finished();
        if (sendersDone && !markerSeen && bench::monotonicSeconds() - markerSent > 0.02) {
            bench::sendEndMarker(settings.address, settings.port);
            markerSent = bench::monotonicSeconds();
        }
    });
    QTimer::singleShot(int((settings.seconds + 10) * 1000), &application, [&] { application.exit(1); });

    const double begin = bench::monotonicSeconds();
    flood.start();
    timer.start();
    endWatch.start();
    if (application.exec() != 0 || !markerSeen) {
        std::fprintf(stderr, "%s: the flood did not end in time\n", argv[0]);
        return 1;
    }
    const double span = bench::monotonicSeconds() - begin;
    const long sent = flood.sent();
    std::printf("sent %ld\nreceived %ld\nlost %ld\nrate %.0f\ntimer_firings %ld\ntimer_periods %.0f\n"
                "longest_turn_ms %.1f\n",
                sent, received, sent - received,
                received > 1 && last > first ? double(received - 1) / (last - first) : 0.0, timerFirings, span / 0.01,
                longestTurn * 1000);
    return 0;
}
