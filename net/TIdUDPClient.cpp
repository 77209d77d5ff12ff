// SPDX-License-Identifier: MIT
#include "TIdUDPClient.h"

#include "Exception.h"
#include "HostLookup.h"
#include "SendingSocket.h"
#include "SocketAddress.h"
#include "TApplication.h"

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

QHostAddress literalAddress(const QString& host)
{
    if (QHostAddress literal; literal.setAddress(host))
        return literal;
    // An IPv6 literal may come in the brackets that URLs put around it.
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        if (QHostAddress literal;
            literal.setAddress(host.mid(1, host.size() - 2)) && literal.protocol() == QAbstractSocket::IPv6Protocol)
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
    m_socket = std::make_unique<SendingSocket>(family);
}

void TIdUDPClient::closeSocket()
{
    m_socket.reset();
}

void TIdUDPClient::failSend(const QString& host, int port, const QString& reason)
{
    SendingSocket::failSend(destinationName(host, port), reason);
}

QString TIdUDPClient::destinationName(const QString& host, int port)
{
    return u"'%1' port %2"_s.arg(host).arg(port);
}

SocketAddress TIdUDPClient::destinationOf(const QString& host, int port, const QHostAddress& address,
                                          const AnsiString& text)
{
    const qsizetype limit = address.protocol() == QAbstractSocket::IPv6Protocol ? maxPayloadIPv6 : maxPayloadIPv4;
    if (text.size() > limit)
        failSend(host, port,
                 u"the message is %1 bytes, more than the %2 one datagram can carry"_s.arg(text.size()).arg(limit));
    const std::optional<SocketAddress> socketAddress = toSocketAddress(address, quint16(port));
    if (!socketAddress)
        failSend(host, port, u"there is no interface '%1'"_s.arg(address.scopeId()));
    return *socketAddress;
}

void TIdUDPClient::Send(const AnsiString& text)
{
    const QString host = toDisplayText(m_host);
    if (!GetActive())
        failSend(host, m_port, u"the client is not active"_s);
    if (m_host.isEmpty())
        failSend(host, m_port, u"no host is given"_s);
    if (m_port < 1 || m_port > 65535)
        failSend(host, m_port, u"the port must be between 1 and 65535"_s);

    if (const QHostAddress literal = literalAddress(host); !literal.isNull()) {
        const SocketAddress address = destinationOf(host, m_port, literal, text);
        if (m_pending.empty())
            sendDatagram(host, m_port, address, text);
        else
            m_pending.push_back({host, m_port, text, address, nullptr});
        return;
    }
    m_pending.push_back({host, m_port, text, std::nullopt, lookupOf(host)});
}

std::shared_ptr<HostLookup> TIdUDPClient::lookupOf(const QString& host)
{
    // Clicks on a name that is slow to answer share its one lookup rather than start one each.
    for (const PendingSend& waiting : m_pending) {
        if (waiting.lookup && waiting.host == host && !waiting.lookup->isFinished())
            return waiting.lookup;
    }
    auto lookup = std::make_shared<HostLookup>(host);
    // Queued: the lookup is freed by the sends it served, which must not happen inside its signal.
    connect(lookup.get(), &HostLookup::finished, this, &TIdUDPClient::sendPending, Qt::QueuedConnection);
    return lookup;
}

void TIdUDPClient::sendPending()
{
    while (!m_pending.empty() && (!m_pending.front().lookup || m_pending.front().lookup->isFinished())) {
        const PendingSend next = std::move(m_pending.front());
        m_pending.pop_front();
        // Each send fails on its own: one name that cannot be resolved holds none of the later ones.
        TApplication::guarded([&] { sendResolved(next); });
    }
}

void TIdUDPClient::sendResolved(const PendingSend& send)
{
    if (send.address) {
        sendDatagram(send.host, send.port, *send.address, send.text);
        return;
    }
    const QList<QHostAddress> addresses = send.lookup->addresses();
    if (addresses.isEmpty())
        failSend(send.host, send.port, u"the host cannot be resolved (%1)"_s.arg(send.lookup->errorString()));
    QHostAddress chosen = addresses.first();
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = address;
            break;
        }
    }
    sendDatagram(send.host, send.port, destinationOf(send.host, send.port, chosen, send.text), send.text);
}

void TIdUDPClient::sendDatagram(const QString& host, int port, const SocketAddress& address, const AnsiString& text)
{
    if (!m_socket || m_socket->family() != address.family())
        openSocket(address.family());
    // The datagram gives the socket a port; closed, it holds that port no longer.
    const std::unique_ptr<SendingSocket> socket = std::move(m_socket);
    socket->send(address, text, destinationName(host, port));
}
