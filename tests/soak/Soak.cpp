// SPDX-License-Identifier: MIT
#include "Soak.h"

#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QKeyEvent>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QHostAddress localAddress = TestNetwork::localAddress();
constexpr quint16 listeningPort = TestNetwork::listeningPort;
constexpr qsizetype largestPayload = 65507;

// What the sender lets be queued but not yet delivered, as the kernel counts it, when the size
// of the window's receive buffer cannot be found: it is at least twice 212,992 bytes.
constexpr qint64 defaultWindowCost = qint64{256} * 1024;
// No delivery for this long means the datagrams in flight are gone.
constexpr auto stallTimeout = std::chrono::seconds(2);

// A queued datagram costs the kernel its buffer, a power of two for the large ones, and a header.
qint64 costOf(qsizetype size)
{
    return qint64(std::bit_ceil(quint64(size) + 512)) + 1024;
}

// Half the receive buffer of the window's socket, found among this process's descriptors.
qint64 windowCostOfReceiver()
{
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || address.sin_family != AF_INET || address.sin_port != htons(listeningPort)
            || address.sin_addr.s_addr != htonl(localAddress.toIPv4Address()))
            continue;
        int bufferBytes = 0;
        socklen_t size = sizeof bufferBytes;
        if (::getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bufferBytes, &size) == 0)
            return std::max<qint64>(bufferBytes / 2, defaultWindowCost);
    }
    return defaultWindowCost;
}

qint64 statusKb(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The datagrams of a run: random sizes, random bytes taken from a pool, each headed by its
// sequence number where it fits, so that a mix-up or a damaged datagram shows.
class Payloads {
public:
    Payloads(unsigned seed, int count)
        : m_pool(size_t(2 * 65536))
        , m_sizes(size_t(count))
    {
        std::mt19937 random(seed);
        std::generate(m_pool.begin(), m_pool.end(), [&] { return char(random()); });
        std::uniform_int_distribution<int> size(0, int(largestPayload));
        std::generate(m_sizes.begin(), m_sizes.end(), [&] { return quint16(size(random)); });
    }

    int count() const { return int(m_sizes.size()); }
    qsizetype size(int sequence) const { return m_sizes[size_t(sequence)]; }

    void write(int sequence, char* out) const
    {
        const qsizetype length = size(sequence);
        std::memcpy(out, start(sequence), size_t(length));
        const quint32 header = quint32(sequence);
        std::memcpy(out, &header, size_t(std::min<qsizetype>(length, 4)));
    }

    // The sequence number in the datagram, or expected for one too short to carry it.
    int sequenceIn(const QByteArray& datagram, int expected) const
    {
        if (datagram.size() < 4)
            return expected;
        quint32 header = 0;
        std::memcpy(&header, datagram.constData(), 4);
        return int(std::min<quint32>(header, quint32(count())));
    }

    bool matches(int sequence, const QByteArray& datagram) const
    {
        if (sequence < 0 || sequence >= count() || datagram.size() != size(sequence))
            return false;
        const quint32 header = quint32(sequence);
        const qsizetype headed = std::min<qsizetype>(datagram.size(), 4);
        return std::memcmp(datagram.constData(), &header, size_t(headed)) == 0
            && std::memcmp(datagram.constData() + headed, start(sequence) + headed, size_t(datagram.size() - headed))
            == 0;
    }

private:
    const char* start(int sequence) const { return m_pool.data() + (quint32(sequence) * 2654435761u) % 65536; }

    std::vector<char> m_pool;
    std::vector<quint16> m_sizes;
};

// What the sender and the window's thread share.
struct Progress {
    std::mutex mutex;
    std::condition_variable delivery;
    qint64 deliveredCost = 0;
    int delivered = 0;
    std::atomic<int> sent = 0;
    std::atomic<int> burst = -1;
    std::atomic<int> burstEnd = 0;
};

// Stands between the server and the window's read handler: checks each datagram, then passes it on.
class Recorder : public QObject {
    Q_OBJECT

public:
    Recorder(TForm1& form, const Payloads& payloads, Progress& progress)
        : m_form(form)
        , m_payloads(payloads)
        , m_progress(progress)
    {
    }

    Q_INVOKABLE void UDPRead(QObject* sender, TStream* data, TIdSocketHandle* binding)
    {
        const qsizetype size = data->GetSize();
        last.resize(size);
        data->ReadBuffer(last.data(), size);
        data->SetPosition(0);

        const int sequence = m_payloads.sequenceIn(last, m_expected);
        if (sequence < m_expected)
            ++outOfOrder;
        else
            gaps += sequence - m_expected;
        if (!m_payloads.matches(sequence, last))
            ++damaged;
        m_expected = std::max(m_expected, sequence + 1);
        bytes += double(size);

        m_form.IdUDPServer1UDPRead(sender, data, binding);
        {
            const std::lock_guard lock(m_progress.mutex);
            m_progress.deliveredCost += costOf(size);
            ++m_progress.delivered;
        }
        m_progress.delivery.notify_one();
    }

    QByteArray last;
    int gaps = 0;
    int outOfOrder = 0;
    int damaged = 0;
    double bytes = 0;

private:
    TForm1& m_form;
    const Payloads& m_payloads;
    Progress& m_progress;
    int m_expected = 0;
};

void bindReadEvent(TIdUDPServer& server, QObject* target, const char* signature)
{
    server.OnUDPRead.bind(target, target->metaObject()->method(target->metaObject()->indexOfMethod(signature)));
}

// Runs on a thread of its own; everything it does to the window goes through the event loop.
class Sender {
public:
    Sender(const SoakSettings& settings, const Payloads& payloads, Progress& progress, TForm1& form,
           Recorder& windowThread, SoakResult& result, QEventLoop& loop)
        : m_settings(settings)
        , m_payloads(payloads)
        , m_progress(progress)
        , m_form(form)
        , m_windowThread(windowThread)
        , m_result(result)
        , m_loop(loop)
    {
    }

    void run()
    {
        const int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(listeningPort);
        target.sin_addr.s_addr = htonl(localAddress.toIPv4Address());
        std::vector<char> buffer(static_cast<size_t>(largestPayload));
        std::mt19937 random(m_settings.seed + 1);
        std::uniform_int_distribution<int> burstLength(m_settings.minBurst, m_settings.maxBurst);
        const auto start = std::chrono::steady_clock::now();
        const auto timeUp = [&] { return std::chrono::steady_clock::now() - start >= m_settings.timeLimit; };

        int sequence = 0;
        bool warmedUp = false;
        while (sequence < m_payloads.count() && !(m_result.timedOut = timeUp())) {
            const int burst = m_result.bursts++;
            const int end = std::min(sequence + burstLength(random), m_payloads.count());
            const int first = sequence;
            m_progress.burstEnd = end;
            m_progress.burst = burst;
            for (; sequence < end; ++sequence) {
                const qsizetype size = m_payloads.size(sequence);
                waitUntil([&] {
                    return m_sentCost - m_progress.deliveredCost - m_forgiven + costOf(size) <= m_windowCost
                        || m_progress.delivered == sequence;
                });
                m_payloads.write(sequence, buffer.data());
                while (::sendto(descriptor, buffer.data(), size_t(size), 0, reinterpret_cast<sockaddr*>(&target),
                                sizeof target)
                       < 0) {
                    if (timeUp())
                        break;
                    std::this_thread::yield();
                }
                m_sentCost += costOf(size);
                m_progress.sent = sequence + 1;
                if (sequence == first)
                    typeKey(burst);
            }
            waitUntil([&] { return m_progress.delivered == sequence; });
            if (!warmedUp && sequence >= m_settings.warmUpDatagrams) {
                warmedUp = true;
                onWindowThread([this] { m_result.residentAfterWarmUpKb = statusKb("VmRSS:"); });
            }
        }
        ::close(descriptor);
        m_result.sent = sequence;
        onWindowThread([this] {
            m_result.residentAtEndKb = statusKb("VmRSS:");
            m_result.peakResidentKb = statusKb("VmHWM:");
        });
        QMetaObject::invokeMethod(
            &m_windowThread, [this] { m_loop.quit(); }, Qt::QueuedConnection);
    }

private:
    // Waits for the window to deliver until ready; a stall forgives what is in flight as lost.
    template <class Ready>
    void waitUntil(Ready ready)
    {
        std::unique_lock lock(m_progress.mutex);
        while (!ready()) {
            if (m_progress.delivery.wait_for(lock, stallTimeout) == std::cv_status::timeout && !ready()) {
                m_forgiven = m_sentCost - m_progress.deliveredCost;
                return;
            }
        }
    }

    // A key for the window, while the burst is arriving: a letter, then a backspace to take it away.
    // The event is made on the window's thread, and reaches it through the event loop as input does.
    void typeKey(int burst)
    {
        TEdit* edit = m_form.Edit1;
        QMetaObject::invokeMethod(
            &m_windowThread,
            [edit, burst] {
                const bool letter = burst % 2 == 0;
                const Qt::Key key = letter ? Qt::Key_K : Qt::Key_Backspace;
                const QString text = letter ? u"k"_s : QString();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(edit, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(edit, &release);
            },
            Qt::QueuedConnection);
    }

    template <class Call>
    void onWindowThread(Call call)
    {
        QMetaObject::invokeMethod(&m_windowThread, call, Qt::BlockingQueuedConnection);
    }

    const SoakSettings& m_settings;
    const Payloads& m_payloads;
    Progress& m_progress;
    TForm1& m_form;
    Recorder& m_windowThread;
    SoakResult& m_result;
    QEventLoop& m_loop;
    const qint64 m_windowCost = m_settings.windowBytes > 0 ? m_settings.windowBytes : windowCostOfReceiver();
    qint64 m_sentCost = 0;
    qint64 m_forgiven = 0;
};

} // namespace

SoakResult runSoak(TForm1& form, const SoakSettings& settings)
{
    SoakResult result;
    Application->setExceptionDisplay([&](const QString& message) { result.failuresShown.append(message); });
    const Payloads payloads(settings.seed, settings.datagrams);
    Progress progress;
    Recorder recorder(form, payloads, progress);
    bindReadEvent(*form.IdUDPServer1, &recorder, "UDPRead(QObject*,TStream*,TIdSocketHandle*)");

    // Counted once per burst, and only while the burst's datagrams are still being delivered.
    int answeredBurst = -1;
    QObject::connect(form.Edit1, &QLineEdit::textChanged, &recorder, [&] {
        const int burst = progress.burst;
        if (burst != answeredBurst && progress.delivered < progress.burstEnd) {
            answeredBurst = burst;
            ++result.burstsAnswered;
        }
    });

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    Sender sender(settings, payloads, progress, form, recorder, result, loop);
    std::thread sending([&] { sender.run(); });
    loop.exec();
    sending.join();
    result.seconds = double(clock.nsecsElapsed()) / 1e9;

    // The screen catches up, and the box must hold what the handler was last given.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    result.delivered = progress.delivered;
    result.lost = std::max(recorder.gaps, result.sent - result.delivered);
    result.outOfOrder = recorder.outOfOrder;
    result.damaged = recorder.damaged;
    result.bytesDelivered = recorder.bytes;
    result.lastHeld = result.delivered > 0 && form.Memo1->Lines->GetText() == recorder.last;

    // Alive afterwards: the window's own handler takes one more datagram, and a key is answered.
    QObject::disconnect(form.Edit1, nullptr, &recorder, nullptr);
    bindReadEvent(*form.IdUDPServer1, &form, "IdUDPServer1UDPRead(QObject*,TStream*,TIdSocketHandle*)");
    QUdpSocket probe;
    const QByteArray alive = "still alive";
    const QString typedBefore = form.Edit1->text();
    bool sentProbe = probe.writeDatagram(alive, localAddress, listeningPort) == alive.size();
    QCoreApplication::postEvent(form.Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s));
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.start(10000);
    while (sentProbe && giveUp.isActive()
           && (form.Memo1->Lines->GetText() != alive || form.Edit1->text() == typedBefore))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    result.aliveAfterwards = sentProbe && form.Memo1->Lines->GetText() == alive && form.Edit1->text() != typedBefore;

    Application->setExceptionDisplay({});
    return result;
}

#include "Soak.moc"
