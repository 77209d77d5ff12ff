// SPDX-License-Identifier: MIT
// The receiving baseline: a plain C++ receiver on a socket set up as the program's server sets up
// its own (non-blocking IPv4 UDP, default buffer sizes), reading batches with recvmmsg and keeping
// a copy of the last datagram, while a bounded flood runs against it.
//
//   bench-raw-receiver SENDER ADDRESS PORT SIZE COUNT SECONDS SHAPE SENDERS
#include "Flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Socket, flood and reading loop share this one thread. The loop ends on the end marker or on the
// deadline, and only the marker leads to printed figures and exit code 0.
int main(int argc, char** argv)
{
    const std::optional<bench::Flood::Settings> arguments = bench::Flood::Settings::fromArguments(argc, argv);
    if (!arguments)
        return 2;
    const bench::Flood::Settings& settings = *arguments;

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(settings.port));
    inet_pton(AF_INET, settings.address.c_str(), &local.sin_addr);
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        return 1;
    }

    constexpr int batchSize = 32;
    constexpr std::size_t slotSize = 65536;
    // Each slot is larger than the biggest UDP payload over IPv4 (65507 bytes), so no datagram is
    // cut short. The 32 slots take 2 MiB, left uninitialised by new char[].
    std::unique_ptr<char[]> buffer(new char[batchSize * slotSize]);
    std::vector<iovec> slots(batchSize);
    std::vector<mmsghdr> headers(batchSize);
    std::string held;

    bench::Flood flood(settings);
    // The socket is already bound here, so the first datagrams queue in its receive buffer even
    // before the loop runs.
    flood.start();
    const double deadline = bench::monotonicSeconds() + settings.seconds + 10;
    double first = 0, last = 0, markerSent = 0;
    long received = 0;
    bool sendersDone = false, markerSeen = false;
    while (!markerSeen && bench::monotonicSeconds() < deadline) {
        pollfd readable{socket, POLLIN, 0};
        // Waiting at most 20 ms lets the loop check the senders and the deadline even when nothing
        // arrives. The result can be ignored, since recvmmsg does not block and returns -1 on an
        // empty queue.
        poll(&readable, 1, 20);
        for (int slot = 0; slot < batchSize; ++slot) {
            slots[slot] = {buffer.get() + slot * slotSize, slotSize};
            headers[slot] = {};
            headers[slot].msg_hdr.msg_iov = &slots[slot];
            headers[slot].msg_hdr.msg_iovlen = 1;
        }
        const int count = recvmmsg(socket, headers.data(), batchSize, MSG_DONTWAIT, nullptr);
        if (count > 0) {
            // One clock reading serves the whole batch, so a flood that fits in a single batch has
            // first equal to last and prints a rate of 0.
            const double now = bench::monotonicSeconds();
            for (int slot = 0; slot < count; ++slot) {
                const char* data = buffer.get() + slot * slotSize;
                if (headers[slot].msg_len == 1 && data[0] == bench::endMarker) {
                    markerSeen = true;
                    // Carries on instead of leaving the loop, so datagrams behind the marker in
                    // the same batch still count.
                    continue;
                }
                held.assign(data, headers[slot].msg_len);
                if (received++ == 0)
                    first = now;
                last = now;
            }
        }
        if (!sendersDone)
            sendersDone = flood.finished();
        // The marker is itself a datagram and can be dropped, so it is sent again after more than
        // 20 ms until one is seen.
        if (sendersDone && !markerSeen && bench::monotonicSeconds() - markerSent > 0.02) {
            bench::sendEndMarker(settings.address, settings.port);
            markerSent = bench::monotonicSeconds();
        }
    }
    if (!markerSeen) {
        std::fprintf(stderr, "%s: the flood did not end in time\n", argv[0]);
        return 1;
    }
    const long sent = flood.sent();
    // Rate counts the gaps between datagrams: 1001 received over 0.5 s give 1000 / 0.5 = 2000.
    std::printf("sent %ld\nreceived %ld\nlost %ld\nrate %.0f\n", sent, received, sent - received,
                received > 1 && last > first ? double(received - 1) / (last - first) : 0.0);
    return 0;
}
