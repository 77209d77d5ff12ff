// SPDX-License-Identifier: MIT
// The program's window during a click on a host name whose name server answers only after 3 s:
// a 10 ms timer in the window's event loop records how late it fires from the click until the
// datagram arrives. The same timer first runs for as long on the loop with no lookup, as the
// baseline. Needs tests/netns-run --resolver 127.0.0.53, which points the namespace's resolver
// at the name server that this program runs on a thread of its own, off the loop it measures.
//
//   bench-lookup
#include "LatenessProbe.h"
#include "WindowUnderTest.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures how late the window's event loop runs while a slow name lookup is under way. A thread
// answers DNS queries after a fixed delay, and the main thread runs the real window with two
// lateness probes, first one on the idle loop, then one from the click until the datagram reaches
// a local socket. The timers set up in main drive the whole sequence once the loop runs, and the
// results are printed after it has ended. The two threads share only the server's socket, which
// main closes after joining the thread, and the stop flag.
constexpr int answerDelayMs = 3000;
const char* const serverAddress = "127.0.0.53";

// Gives a UDP socket bound to the address, which the caller must close, or ends the program. Port
// 0 lets the kernel choose a free port, which getsockname then tells.
int boundSocket(const char* address, int port)
{
    const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &local.sin_addr);
    if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bench-lookup: bind");
        std::exit(1);
    }
    return descriptor;
}

// Answers every DNS query after answerDelayMs: type A with 127.0.0.1, any other type with no
// address. Ends when told to, or after 30 s.
class DelayedNameServer {
public:
    DelayedNameServer()
        : m_socket(boundSocket(serverAddress, 53))
        , m_thread([this] { serve(); })
    {
    }
    ~DelayedNameServer()
    {
        // The flag must be set before the join, or the join would wait for the 30 s limit; the
        // socket is closed last because the thread uses it until it ends. Replies not yet due are
        // dropped.
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }

private:
    // A reply waiting for its time. It keeps the sender's address because several queries, from
    // different ports, may be waiting at once.
    struct Reply {
        std::vector<char> bytes;
        sockaddr_storage to{};
        socklen_t toSize = 0;
        std::chrono::steady_clock::time_point due;
    };

    // Builds the reply to one query from the query's own bytes, or gives nothing for a packet that
    // is too short, is itself a response or has a question running past its end; serve() drops
    // those.
    static std::vector<char> answerTo(const char* query, size_t size)
    {
        constexpr size_t header = 12;
        if (size < header || (query[2] & 0x80))
            return {};
        // Steps over the name, each label being a length byte and that many characters, then over
        // its closing zero, the type and the class. For slow.bench: 12 + 5 + 6 = 23 is the closing
        // zero and end becomes 28, with the type at 24 and 25. The cast keeps a length above 127
        // from turning negative.
        size_t end = header;
        while (end < size && query[end] != 0)
            end += 1 + size_t(uint8_t(query[end]));
        end += 1 + 4;
        if (end > size)
            return {};
        const bool wantsIPv4 = query[end - 4] == 0 && query[end - 3] == 1;
        // The copy keeps the identifier and the question, by which the resolver matches a reply to
        // its query, and cuts off whatever followed the question.
        std::vector<char> reply(query, query + end);
        reply[2] = char(0x81); // an answer to a recursive query
        reply[3] = char(0x80);
        reply[6] = 0;
        reply[7] = char(wantsIPv4 ? 1 : 0);
        // The counts of the two later sections must be zero, since any such records in the query
        // were cut off.
        std::memset(&reply[8], 0, 4);
        if (wantsIPv4) {
            const char record[] = "\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x00\x00\x04\x7f\x00\x00\x01";
            // sizeof counts the zeros inside the literal, where strlen would stop at the first;
            // the 1 taken off is the literal's own terminator.
            reply.insert(reply.end(), record, record + sizeof record - 1);
        }
        return reply;
    }

    void serve()
    {
        std::vector<Reply> waiting;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            // Sleep until a query comes, the earliest reply is due or it is time to look at m_stop.
            auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            for (const Reply& reply : waiting)
                wake = std::min(wake, reply.due);
            // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would poll with 0 again
            // and again until the reply was due. A negative timeout would make poll wait without
            // limit, hence the max with 0.
            const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
            pollfd ready{m_socket, POLLIN, 0};
            if (::poll(&ready, 1, int(std::max<long>(0, long(timeout.count())))) > 0) {
                char query[512];
                Reply reply;
                reply.toSize = sizeof reply.to;
                const ssize_t size = ::recvfrom(m_socket, query, sizeof query, 0,
                                                reinterpret_cast<sockaddr*>(&reply.to), &reply.toSize);
                reply.bytes = size > 0 ? answerTo(query, size_t(size)) : std::vector<char>();
                // Counted from the query's arrival, so queries sent together are answered
                // together, not one delay after another.
                reply.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerDelayMs);
                if (!reply.bytes.empty())
                    waiting.push_back(reply);
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto reply = waiting.begin(); reply != waiting.end();) {
                if (reply->due > now) {
                    ++reply;
                    continue;
                }
                ::sendto(m_socket, reply->bytes.data(), reply->bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&reply->to), reply->toSize);
                reply = waiting.erase(reply);
            }
        }
    }

    int m_socket;
    std::atomic<bool> m_stop = false;
    // Declared last because members are initialised in this order: the thread starts at once in
    // serve(), which reads the socket and the flag.
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    // Made first, as the notifier and timers below need its application object.
    bench::WindowUnderTest window;
    const DelayedNameServer nameServer;
    const int receiver = boundSocket("127.0.0.1", 0);
    sockaddr_in receiverAddress{};
    socklen_t size = sizeof receiverAddress;
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&receiverAddress), &size);

    bench::LatenessProbe idle;
    bench::LatenessProbe busy;
    QElapsedTimer sinceClick;
    // Stays -1 when no datagram comes, so the check after the loop fails that run too.
    qint64 lookupMs = -1;
    QSocketNotifier arrival(receiver, QSocketNotifier::Read);
    QObject::connect(&arrival, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const ssize_t received = ::recv(receiver, buffer, sizeof buffer, 0);
        busy.stopCountingOverdue();
        lookupMs = sinceClick.elapsed();
        QApplication::exit(received == 4 && std::memcmp(buffer, "slow", 4) == 0 ? 0 : 1);
    });
    QTimer::singleShot(200, [&] { idle.arm(); });
    // The idle probe runs from 200 ms to 3,200 ms, as long as the name server's delay, and the
    // click ends it.
    QTimer::singleShot(200 + answerDelayMs, [&] {
        idle.stop();
        Form1->Edit1->setText(QStringLiteral("slow.bench"));
        Form1->Edit2->setText(QString::number(ntohs(receiverAddress.sin_port)));
        Form1->Edit3->SetText("slow");
        // Armed before the click so that time spent inside click() counts: a click holding the
        // loop for 3,000 ms would make the first firing about 2,990 ms late.
        busy.arm();
        sinceClick.start();
        Form1->Button1->click();
    });
    // Gives up at 23.2 s, before the name server's own 30 s limit.
    QTimer::singleShot(200 + answerDelayMs + 20000, [] {
        std::fprintf(stderr, "bench-lookup: the datagram did not arrive in time\n");
        QApplication::exit(1);
    });

    Application->Run();
    ::close(receiver);
    if (!window.failure.isEmpty()) {
        std::fprintf(stderr, "bench-lookup: %s\n", qPrintable(window.failure));
        return 1;
    }
    // The name server holds its answer for the full delay, so a quicker datagram means that the
    // lookup did not wait for it and the figures measure something else.
    if (lookupMs < answerDelayMs) {
        std::fprintf(stderr, "bench-lookup: the datagram came %lld ms after the click, before the answer\n",
                     static_cast<long long>(lookupMs));
        return 1;
    }
    std::printf("lookup_ms %lld\n", static_cast<long long>(lookupMs));
    std::printf("lookup_lateness_p99_ms %.3f\nlookup_lateness_max_ms %.3f\nlookup_lateness_samples %zu\n",
                bench::percentile(busy.samples, 0.99), bench::percentile(busy.samples, 1.0), busy.samples.size());
    std::printf("idle_lateness_p99_ms %.3f\nidle_lateness_max_ms %.3f\n", bench::percentile(idle.samples, 0.99),
                bench::percentile(idle.samples, 1.0));
    return 0;
}
