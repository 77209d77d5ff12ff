// SPDX-License-Identifier: MIT
#include "HostLookup.h"

#include "Exception.h"
#include "SystemText.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <netdb.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

// What the lookup's thread shares with the object: the object, until it stops waiting.
struct HostLookup::Answer {
    std::mutex mutex;
    // Null once the object has stopped waiting; read and cleared under the mutex, except for the
    // first assignment, which comes before the thread exists.
    HostLookup* receiver = nullptr;
};

namespace {

QString reasonOf(int error, int systemError)
{
    // The same words as Qt's own lookups use for a name that does not exist.
    if (error == EAI_NONAME || error == EAI_NODATA || error == EAI_FAIL)
        return u"Host not found"_s;
    // "System error" alone would hide the reason, such as too many open files.
    if (error == EAI_SYSTEM)
        return systemErrorText(systemError);
    return systemText(gai_strerror(error));
}

} // namespace

HostLookup::HostLookup(const QString& host)
    : m_answer(std::make_shared<Answer>())
{
    m_answer->receiver = this;
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &HostLookup::giveUp);

    const QByteArray aceName = QUrl::toAce(host);
    if (aceName.isEmpty()) {
        // Queued, so that finished() comes from the event loop and not from inside the
        // constructor, before the caller could connect to it.
        QMetaObject::invokeMethod(
            this, [this] { finish(EAI_NONAME, 0, {}); }, Qt::QueuedConnection);
        return;
    }
    // Captures the shared Answer and a copy of the name, never this, because the thread may
    // outlive the object.
    const auto lookUp = [answer = m_answer, name = aceName.toStdString()] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Naming one socket type keeps getaddrinfo from listing the same address once per type.
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        const int error = getaddrinfo(name.c_str(), nullptr, &hints, &found);
        // Taken at once, before the allocations and freeaddrinfo below can change errno.
        const int systemError = errno;
        std::vector<sockaddr_storage> addresses;
        for (const addrinfo* entry = error == 0 ? found : nullptr; entry; entry = entry->ai_next) {
            sockaddr_storage address{};
            // Copied out because freeaddrinfo releases the list; the size is capped at what the
            // storage holds.
            std::memcpy(&address, entry->ai_addr, std::min(size_t(entry->ai_addrlen), sizeof address));
            addresses.push_back(address);
        }
        if (found)
            freeaddrinfo(found);

        // Held until the result is posted, so the destructor waits in abandon() and the receiver
        // stays alive meanwhile. An event still queued when the object is destroyed is discarded
        // by Qt.
        const std::lock_guard lock(answer->mutex);
        if (HostLookup* receiver = answer->receiver) {
            QMetaObject::invokeMethod(
                receiver,
                [receiver, error, systemError, addresses = std::move(addresses)] {
                    QList<QHostAddress> converted;
                    for (const sockaddr_storage& address : addresses)
                        converted.append(QHostAddress(reinterpret_cast<const sockaddr*>(&address)));
                    receiver->finish(error, systemError, converted);
                },
                Qt::QueuedConnection);
        }
    };
    try {
        std::thread(lookUp).detach();
    } catch (const std::system_error& error) {
        throw Exception(u"Cannot look '%1' up: %2"_s.arg(host, systemErrorText(error.code().value())));
    }
    m_limit.start(limit);
}

HostLookup::~HostLookup()
{
    abandon();
}

void HostLookup::abandon()
{
    const std::lock_guard lock(m_answer->mutex);
    m_answer->receiver = nullptr;
}

void HostLookup::finish(int error, int systemError, const QList<QHostAddress>& addresses)
{
    // An answer queued just before giveUp() ran still arrives here; dropping it keeps finished()
    // to one emission.
    if (m_finished)
        return;
    m_limit.stop();
    m_finished = true;
    m_addresses = addresses;
    // Success with an empty list is reported as a host not found, so no addresses always comes
    // with a reason.
    if (error != 0)
        m_errorString = reasonOf(error, systemError);
    else if (m_addresses.isEmpty())
        m_errorString = reasonOf(EAI_NONAME, 0);
    emit finished();
}

void HostLookup::giveUp()
{
    // From here the thread posts nothing more, however late getaddrinfo returns.
    abandon();
    m_finished = true;
    m_errorString = u"no answer within %1 seconds"_s.arg(limit.count());
    emit finished();
}
