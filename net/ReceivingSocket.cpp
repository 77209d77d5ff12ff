// SPDX-License-Identifier: MIT
#include "ReceivingSocket.h"

#include "Exception.h"
#include "SocketAddress.h"
#include "SystemText.h"

#include <QHostAddress>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

ReceivingSocket::ReceivingSocket(const AnsiString& address, int port)
    : m_name(u"%1 port %2"_s.arg(address.isEmpty() ? u"any address"_s : toDisplayText(address)).arg(port))
{
    if (port < 0 || port > 65535)
        fail(u"the port must be between 0 and 65535"_s);

    QHostAddress host(QHostAddress::AnyIPv4);
    if (!address.isEmpty() && !host.setAddress(toDisplayText(address)))
        fail(u"'%1' is not an IP address"_s.arg(toDisplayText(address)));
    const std::optional<SocketAddress> local = toSocketAddress(host, quint16(port));
    if (!local)
        fail(u"there is no interface '%1'"_s.arg(host.scopeId()));

    m_descriptor = ::socket(local->family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_descriptor < 0)
        fail(systemErrorText(errno));
    // The default buffer holds about a millisecond of a flood; one turn of the event loop spent
    // elsewhere would drop the rest. The kernel trims the request to what the system allows.
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes) != 0)
        fail(systemErrorText(errno));
    if (::bind(m_descriptor, local->data(), local->size) != 0)
        fail(systemErrorText(errno));

    // Left uninitialised on purpose: the kernel writes only what arrives, so only that is touched.
    m_buffer.reset(new char[batchSize * slotSize]);
    m_slots.resize(batchSize);
    m_headers.resize(batchSize);
}

ReceivingSocket::~ReceivingSocket()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void ReceivingSocket::fail(const QString& reason)
{
    // Only the constructor fails this way, and a constructor that throws runs no destructor.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    throw Exception(u"Cannot listen on %1: %2"_s.arg(m_name, reason));
}

void ReceivingSocket::receive(QList<QByteArray>& datagrams)
{
    for (std::size_t slot = 0; slot < batchSize; ++slot) {
        m_slots[slot] = {m_buffer.get() + slot * slotSize, slotSize};
        m_headers[slot] = {};
        m_headers[slot].msg_hdr.msg_iov = &m_slots[slot];
        m_headers[slot].msg_hdr.msg_iovlen = 1;
    }
    int received = -1;
    do
        received = ::recvmmsg(m_descriptor, m_headers.data(), unsigned(batchSize), MSG_DONTWAIT, nullptr);
    while (received < 0 && errno == EINTR);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        throw Exception(u"Cannot receive on %1: %2"_s.arg(m_name, systemErrorText(errno)));
    }
    for (std::size_t slot = 0; slot < std::size_t(received); ++slot)
        datagrams.append(QByteArray(m_buffer.get() + slot * slotSize, qsizetype(m_headers[slot].msg_len)));
}
