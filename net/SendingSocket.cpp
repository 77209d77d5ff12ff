// SPDX-License-Identifier: MIT
#include "SendingSocket.h"

#include "Exception.h"
#include "SystemText.h"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

SendingSocket::SendingSocket(int family)
    : m_descriptor(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP))
    , m_family(family)
{
    if (m_descriptor < 0)
        throw Exception(u"Cannot open a UDP socket: %1"_s.arg(systemErrorText(errno)));
    // A broadcast address is typed on purpose, to reach every copy of the window on the network;
    // without the option the system refuses it ("Permission denied"). Multicast needs no option.
    constexpr int allowed = 1;
    if (::setsockopt(m_descriptor, SOL_SOCKET, SO_BROADCAST, &allowed, sizeof allowed) != 0) {
        const int error = errno;
        ::close(m_descriptor);
        throw Exception(u"Cannot open a UDP socket: %1"_s.arg(systemErrorText(error)));
    }
}

SendingSocket::~SendingSocket()
{
    ::close(m_descriptor);
}

void SendingSocket::send(const SocketAddress& to, QByteArrayView datagram, const QString& destination)
{
    ssize_t sent = -1;
    do
        sent = ::sendto(m_descriptor, datagram.data(), size_t(datagram.size()), 0, to.data(), to.size);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        failSend(destination, systemErrorText(errno));
    if (sent != datagram.size())
        failSend(destination, u"only %1 of %2 bytes were sent"_s.arg(sent).arg(datagram.size()));
}

void SendingSocket::failSend(const QString& destination, const QString& reason)
{
    throw Exception(u"Cannot send to %1: %2"_s.arg(destination, reason));
}
