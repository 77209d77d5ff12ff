// SPDX-License-Identifier: MIT
#include "Soak.h"

#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The soak of the receiving window: a million datagrams by default, then the figures. Fails when
// anything was lost, mixed up or left unanswered, or when memory grew by 5 MB or more after warm-up.
int main(int argc, char** argv)
{
    SoakSettings settings;
    // Options come in pairs of name and value. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--datagrams") == 0)
            settings.datagrams = int(value);
        else if (std::strcmp(argv[i], "--warm-up") == 0)
            settings.warmUpDatagrams = int(value);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            settings.timeLimit = std::chrono::seconds(value);
        else if (std::strcmp(argv[i], "--seed") == 0)
            settings.seed = unsigned(value);
        else if (std::strcmp(argv[i], "--window-kb") == 0)
            settings.windowBytes = qint64(value) * 1024;
    }

    TApplication application;
    Application->Initialize();
    Application->CreateForm(&Form1);
    Form1->show();
    QCoreApplication::processEvents();
    // The binding is asked for its address only once the server is known to be active. Exit code 2
    // keeps a wrong set-up apart from a failed soak, which returns 1.
    if (!Form1->IdUDPServer1->GetActive() || Form1->IdUDPServer1->GetBinding()->GetIP() != TestNetwork::localIPv4) {
        std::fprintf(stderr, "soak: the window does not listen on %s; run it inside tests/netns-run\n",
                     TestNetwork::localIPv4);
        return 2;
    }

    const SoakResult result = runSoak(*Form1, settings);
    // Measured from the end of warm-up, so what is allocated once at the start does not count as
    // growth.
    const qint64 growthKb = result.residentAtEndKb - result.residentAfterWarmUpKb;
    // 5120 kB: growth of 5119 kB passes, 5120 fails, and a process that shrank gives a negative
    // figure, which passes.
    constexpr qint64 growthLimitKb = qint64{5} * 1024;
    std::printf("soak: %d datagrams sent, %d delivered, %d lost, %d out of order, %d damaged\n", result.sent,
                result.delivered, result.lost, result.outOfOrder, result.damaged);
    std::printf("soak: %d bursts, input answered during %d of them; last datagram held: %s; alive afterwards: %s\n",
                result.bursts, result.burstsAnswered, result.lastHeld ? "yes" : "no",
                result.aliveAfterwards ? "yes" : "no");
    // Here a megabyte is a million bytes, while the memory figures below divide kB by 1024. With
    // 1,000,000 delivered in 20 s the rate is 50000 datagrams/s.
    std::printf("soak: %.1f s, %.0f datagrams/s, %.0f MB/s delivered%s\n", result.seconds,
                result.delivered / result.seconds, result.bytesDelivered / 1e6 / result.seconds,
                result.timedOut ? ", stopped by the time limit" : "");
    std::printf("soak: resident memory %.1f MB after warm-up (%d datagrams), %.1f MB at the end: grew by %.2f MB "
                "(x%.3f), peak %.1f MB\n",
                double(result.residentAfterWarmUpKb) / 1024.0, settings.warmUpDatagrams,
                double(result.residentAtEndKb) / 1024.0, double(growthKb) / 1024.0,
                double(result.residentAtEndKb) / double(result.residentAfterWarmUpKb),
                double(result.peakResidentKb) / 1024.0);
    // Printed ahead of the verdict, so that the output of a failed run also holds the messages the
    // window showed.
    for (const QString& failure : result.failuresShown)
        std::printf("soak: failure shown: %s\n", qPrintable(failure));

    // A memory reading must exist for the growth to mean anything: two readings of 0 would give a
    // growth of 0 and stay under the limit.
    const bool passed = result.correct() && result.residentAfterWarmUpKb > 0 && growthKb < growthLimitKb;
    std::printf("soak: %s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}
