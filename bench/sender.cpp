// SPDX-License-Identifier: MIT
// Floods one UDP address with datagrams of one size until a count or a time limit is reached,
// whichever comes first, then prints how many it sent. Plain C++, so that it costs the receiver
// under test as little as possible.
//
//   bench-sender ADDRESS PORT SIZE COUNT SECONDS SHAPE
#include "Payload.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT SIZE COUNT SECONDS SHAPE\n", argv[0]);
        return 2;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(std::uint16_t(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &destination.sin_addr) != 1) {
        std::fprintf(stderr, "%s: not an IPv4 address: %s\n", argv[0], argv[1]);
        return 2;
    }
    const std::size_t size = std::strtoul(argv[3], nullptr, 10);
    const long count = std::strtol(argv[4], nullptr, 10);
    const auto limit = std::chrono::duration<double>(std::atof(argv[5]));
    const std::string payload = bench::payload(bench::shapeFromName(argv[6]), size);

    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        std::perror("socket");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    long sent = 0;
    while (sent < count) {
        // The clock is read once per 256 datagrams: often enough for the limit, cheap enough not
        // to slow the flood.
        if ((sent & 255) == 0 && std::chrono::steady_clock::now() - start > limit)
            break;
        const ssize_t written = ::sendto(socket, payload.data(), payload.size(), 0,
                                         reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        if (written < 0) {
            if (errno == ENOBUFS || errno == EAGAIN || errno == EINTR)
                continue;
            std::perror("sendto");
            return 1;
        }
        ++sent;
    }
    ::close(socket);
    std::printf("%ld\n", sent);
    return 0;
}
