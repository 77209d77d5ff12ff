// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace bench {

// A bounded flood: a number of sender processes, each sending at most a count of datagrams for
// at most a number of seconds. The senders are reaped, or killed by their process ids when the
// flood is dropped before they finish.
class Flood {
public:
    struct Settings {
        std::string sender; // path of the sender program
        std::string address; // IPv4 address to flood
        int port = 0;
        int size = 0;
        long count = 0; // per sender
        double seconds = 0;
        std::string shape;
        int senders = 1;

        // The receivers' command line, SENDER ADDRESS PORT SIZE COUNT SECONDS SHAPE SENDERS; prints
        // the usage and gives nothing when it is not that.
        static std::optional<Settings> fromArguments(int argc, char** argv);
    };

    explicit Flood(Settings settings);
    ~Flood();
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void start();
    // True once every sender has exited; reaps those that have.
    bool finished();
    // What the senders reported as sent; complete once finished() is true.
    long sent() const { return m_sent; }

private:
    struct Sender {
        pid_t pid = -1;
        int output = -1;
    };
    Settings m_settings;
    std::vector<Sender> m_senders;
    long m_sent = 0;
};

// Sends the one-byte datagram that marks the end of a flood: a receiver that sees it has taken
// every datagram queued before it.
void sendEndMarker(const std::string& address, int port);
constexpr char endMarker = '\x04';

double monotonicSeconds();

} // namespace bench
