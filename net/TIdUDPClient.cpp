#include "TIdUDPClient.h"

#include "Exception.h"
#include "SocketAddress.h"

#include <QHostInfo>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QHostAddress literalAddress(const QString& host)
{
    if (QHostAddress literal; literal.setAddress(host))
        return literal;
    // An IPv6 literal may come in the brackets that URLs put around it.
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        if (QHostAddress literal; literal.setAddress(host.mid(1, host.size() - 2))
                                  && literal.protocol() == QAbstractSocket::IPv6Protocol)
            return literal;
    }
    return {};
}

int familyOf(const QHostAddress& address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? AF_INET6 : AF_INET;
}

} // namespace

TIdUDPClient::TIdUDPClient(QObject* owner)
    : TIdUDPBase(owner)
{
}

TIdUDPClient::~TIdUDPClient()
{
    closeSocket();
}

void TIdUDPClient::openSocket()
{
    // The family follows the host when it is an IPv6 literal; a name may still need the other one,
    // which the send then opens in place of this socket.
    const QHostAddress literal = literalAddress(toDisplayText(m_host));
    openSocket(literal.isNull() ? AF_INET : familyOf(literal));
}

void TIdUDPClient::openSocket(int family)
{
    const int socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket < 0)
        throw Exception(u"Cannot open a UDP socket: %1"_s.arg(qt_error_string(errno)));
    closeSocket();
    m_socket = socket;
    m_family = family;
}

void TIdUDPClient::closeSocket()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_family = 0;
}

void TIdUDPClient::failSend(const QString& reason) const
{
    throw Exception(u"Cannot send to '%1' port %2: %3"_s.arg(toDisplayText(m_host)).arg(m_port).arg(reason));
}

QHostAddress TIdUDPClient::resolve() const
{
    const QString host = toDisplayText(m_host);
    if (const QHostAddress literal = literalAddress(host); !literal.isNull())
        return literal;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        failSend(u"the host cannot be resolved (%1)"_s.arg(info.errorString()));
    const QList<QHostAddress> addresses = info.addresses();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    return addresses.first();
}

void TIdUDPClient::Send(const AnsiString& text)
{
    if (m_socket < 0)
        failSend(u"the client is not active"_s);
    if (m_host.isEmpty())
        failSend(u"no host is given"_s);
    if (m_port < 1 || m_port > 65535)
        failSend(u"the port must be between 1 and 65535"_s);
    const QHostAddress destination = resolve();
    const bool overIPv6 = destination.protocol() == QAbstractSocket::IPv6Protocol;
    const qsizetype limit = overIPv6 ? maxPayloadIPv6 : maxPayloadIPv4;
    if (text.size() > limit)
        failSend(u"the message is %1 bytes, more than the %2 one datagram can carry"_s.arg(text.size()).arg(limit));

    const std::optional<SocketAddress> address = toSocketAddress(destination, quint16(m_port));
    if (!address)
        failSend(u"there is no interface '%1'"_s.arg(destination.scopeId()));
    if (familyOf(destination) != m_family)
        openSocket(familyOf(destination));

    ssize_t sent = -1;
    do
        sent = ::sendto(m_socket, text.constData(), size_t(text.size()), 0, address->data(), address->size);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        failSend(qt_error_string(errno));
    if (sent != text.size())
        failSend(u"only %1 of %2 bytes were sent"_s.arg(sent).arg(text.size()));
}
