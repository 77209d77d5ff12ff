// SPDX-License-Identifier: MIT
// One click of the program's button (close the client, set host and port, reopen, send) against
// the plain POSIX work of one send (close, socket, sendto), interleaved in one process.
//
//   bench-send REPETITIONS        per-operation times, one line per repetition and side
//   bench-send --probe CLICKS     only clicks, between two marker writes for a system-call trace
#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int batch = 64;
constexpr int batchesPerRepetition = 32;
const char message[] = "a message of thirty-two bytes..."; // 32 bytes, as the small flood

struct Receiver {
    Receiver()
    {
        descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::perror("bench-send: receiver");
            std::exit(1);
        }
    }
    // Takes what arrived and checks that every send of the batch did arrive.
    void drain(int expected) const
    {
        char buffer[64];
        int arrived = 0;
        while (::recv(descriptor, buffer, sizeof buffer, 0) >= 0)
            ++arrived;
        if (arrived != expected) {
            std::fprintf(stderr, "bench-send: %d of %d datagrams arrived\n", arrived, expected);
            std::exit(1);
        }
    }
    int descriptor = -1;
    sockaddr_in address{};
};

void marker(const char* text)
{
    // A write to no file: it does nothing but shows up in a system-call trace.
    [[maybe_unused]] auto ignored = ::write(-1, text, std::strlen(text));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s REPETITIONS | %s --probe CLICKS\n", argv[0], argv[0]);
        return 2;
    }
    TApplication application;
    Application->Initialize();
    Application->CreateForm(&Form1);
    QString failure;
    Application->setExceptionDisplay([&failure](const QString& text) { failure = text; });
    const Receiver receiver;
    Form1->Edit1->setText(QStringLiteral("127.0.0.1"));
    Form1->Edit2->setText(QString::number(ntohs(receiver.address.sin_port)));
    Form1->Edit3->SetText(message);
    Form1->show();
    QApplication::processEvents();

    const auto click = [&] {
        Form1->Button1->click();
        if (!failure.isEmpty()) {
            std::fprintf(stderr, "bench-send: the click failed: %s\n", qPrintable(failure));
            std::exit(1);
        }
    };

    if (argc == 3) {
        const int clicks = std::atoi(argv[2]);
        click(); // the first click may load what later ones reuse
        receiver.drain(1);
        marker("clicks begin");
        for (int i = 0; i < clicks; ++i)
            click();
        marker("clicks end");
        receiver.drain(clicks);
        return 0;
    }

    int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto rawSend = [&] {
        ::close(raw);
        raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (::sendto(raw, message, sizeof message - 1, 0, reinterpret_cast<const sockaddr*>(&receiver.address),
                     sizeof receiver.address)
            != sizeof message - 1) {
            std::perror("bench-send: sendto");
            std::exit(1);
        }
    };
    const auto timeBatches = [&](const auto& operation) {
        qint64 nanoseconds = 0;
        for (int b = 0; b < batchesPerRepetition; ++b) {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < batch; ++i)
                operation();
            nanoseconds += clock.nsecsElapsed();
            receiver.drain(batch);
        }
        return double(nanoseconds) / 1e3 / (batch * batchesPerRepetition);
    };

    timeBatches(click); // warm-up for both sides
    timeBatches(rawSend);
    const int repetitions = std::atoi(argv[1]);
    for (int r = 0; r < repetitions; ++r) {
        std::printf("send_click_us %.3f\n", timeBatches(click));
        std::printf("send_raw_us %.3f\n", timeBatches(rawSend));
    }
    ::close(raw);
    return 0;
}
