// SPDX-License-Identifier: MIT
#include "Flood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

// Runs the sender processes of a flood and adds up the counts they print. start() spawns them,
// each with its standard output on a pipe, and keeps the process id and the pipe's read end;
// finished() is then called repeatedly, reaping the senders that have exited and adding their
// counts, until it returns true. A process id of -1 marks a sender already reaped, which
// finished() and the destructor both skip.
extern char** environ;

namespace bench {

std::optional<Flood::Settings> Flood::Settings::fromArguments(int argc, char** argv)
{
    // Nine is the program's name and its eight arguments. The numbers are not checked: atoi, atol
    // and atof give 0 for text that is no number.
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s SENDER ADDRESS PORT SIZE COUNT SECONDS SHAPE SENDERS\n", argv[0]);
        return std::nullopt;
    }
    return Settings{
        argv[1], argv[2],           std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]), std::atof(argv[6]),
        argv[7], std::atoi(argv[8])};
}

Flood::Flood(Settings settings)
    : m_settings(std::move(settings))
{
}

Flood::~Flood()
{
    for (Sender& sender : m_senders) {
        // The test matters: kill() with -1 would signal every process that this one may signal.
        if (sender.pid > 0) {
            kill(sender.pid, SIGTERM);
            waitpid(sender.pid, nullptr, 0);
        }
        if (sender.output >= 0)
            close(sender.output);
    }
}

void Flood::start()
{
    const std::string port = std::to_string(m_settings.port);
    const std::string size = std::to_string(m_settings.size);
    const std::string count = std::to_string(m_settings.count);
    // to_string writes six decimals, so 2.5 seconds is passed as "2.500000".
    const std::string seconds = std::to_string(m_settings.seconds);
    for (int index = 0; index < m_settings.senders; ++index) {
        int pipeEnds[2];
        // Close-on-exec keeps a sender from inheriting the other senders' pipes; the copy that
        // dup2 makes on standard output stays open in it.
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        const char* arguments[] = {
            m_settings.sender.c_str(), m_settings.address.c_str(), port.c_str(), size.c_str(), count.c_str(),
            seconds.c_str(),           m_settings.shape.c_str(),   nullptr};
        Sender sender;
        const int failed = posix_spawn(&sender.pid, m_settings.sender.c_str(), &actions, nullptr,
                                       const_cast<char**>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, reading from a sender that exited without printing
        // gives end of file instead of blocking.
        close(pipeEnds[1]);
        if (failed != 0) {
            close(pipeEnds[0]);
            throw std::runtime_error("cannot start " + m_settings.sender);
        }
        sender.output = pipeEnds[0];
        m_senders.push_back(sender);
    }
}

bool Flood::finished()
{
    bool all = true;
    for (Sender& sender : m_senders) {
        if (sender.pid < 0)
            continue;
        int status = 0;
        // WNOHANG gives 0 for a sender still running, so the call does not wait.
        if (waitpid(sender.pid, &status, WNOHANG) != sender.pid) {
            all = false;
            continue;
        }
        // Both fields are cleared before the throw below, so the destructor neither signals nor
        // closes this sender again.
        sender.pid = -1;
        char text[64] = {};
        // What the sender wrote stays in the pipe after its exit, up to 63 characters of it read
        // here; the zeroed last byte ends the string for strtol.
        const ssize_t length = read(sender.output, text, sizeof text - 1);
        if (length > 0)
            m_sent += std::strtol(text, nullptr, 10);
        close(sender.output);
        sender.output = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("a sender failed");
    }
    return all;
}

void sendEndMarker(const std::string& address, int port)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, address.c_str(), &destination.sin_addr);
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::sendto(socket, &endMarker, 1, 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    ::close(socket);
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace bench
