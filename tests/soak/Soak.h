// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <chrono>

class TForm1;

// A long run of datagrams of random sizes, in bursts, into a window that listens on the local
// address (10.77.0.1 in the network namespace that the run makes) at port 9000. The sender keeps
// no more in flight than the socket's receive buffer holds, so that every datagram sent is given to
// the program; during each burst it types into the window, to see that input is answered.
struct SoakSettings {
    int datagrams = 1'000'000;
    // Memory is measured once this many have been delivered, and again at the end.
    int warmUpDatagrams = 50'000;
    int minBurst = 1000;
    int maxBurst = 3000;
    std::chrono::seconds timeLimit{900};
    // What may be in flight, in bytes as the kernel counts them; 0 for half the window's receive
    // buffer. A smaller one shows the pace on a machine with Linux's default buffer limit.
    qint64 windowBytes = 0;
    unsigned seed = 1;
};

struct SoakResult {
    int sent = 0;
    int delivered = 0;
    // Datagrams sent but never delivered, delivered out of order, or not as sent.
    int lost = 0;
    int outOfOrder = 0;
    int damaged = 0;
    int bursts = 0;
    // Bursts during which a key typed into the window was answered before the burst's last
    // datagram had been delivered.
    int burstsAnswered = 0;
    bool timedOut = false;
    // The text box held the last datagram delivered, once the soak was over.
    bool lastHeld = false;
    // Afterwards the window still took a datagram and a key.
    bool aliveAfterwards = false;
    QStringList failuresShown;
    qint64 residentAfterWarmUpKb = 0;
    qint64 residentAtEndKb = 0;
    qint64 peakResidentKb = 0;
    double bytesDelivered = 0;
    double seconds = 0;

    bool correct() const
    {
        return !timedOut && sent == delivered && lost == 0 && outOfOrder == 0 && damaged == 0
            && burstsAnswered == bursts && lastHeld && aliveAfterwards && failuresShown.isEmpty();
    }
};

// Runs the soak against form, which must be shown and listening; returns when it is over.
SoakResult runSoak(TForm1& form, const SoakSettings& settings);
