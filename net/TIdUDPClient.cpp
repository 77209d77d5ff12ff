#include "TIdUDPClient.h"

#include "Exception.h"

#include <QHostInfo>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

TIdUDPClient::TIdUDPClient(QObject* owner)
    : TIdUDPBase(owner)
{
}

TIdUDPClient::~TIdUDPClient() = default;

void TIdUDPClient::openSocket()
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::Any, 0))
        throw Exception(u"Cannot open a UDP socket: %1"_s.arg(socket->errorString()));
    m_socket = std::move(socket);
}

void TIdUDPClient::closeSocket()
{
    m_socket.reset();
}

void TIdUDPClient::failSend(const QString& reason) const
{
    throw Exception(u"Cannot send to '%1' port %2: %3"_s.arg(toDisplayText(m_host)).arg(m_port).arg(reason));
}

QHostAddress TIdUDPClient::resolve() const
{
    const QString host = toDisplayText(m_host);
    // A literal address goes out as it is, with no name-service lookup; an IPv6 one may come in
    // the brackets that URLs put around it.
    if (QHostAddress literal; literal.setAddress(host))
        return literal;
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        if (QHostAddress literal; literal.setAddress(host.mid(1, host.size() - 2))
                                  && literal.protocol() == QAbstractSocket::IPv6Protocol)
            return literal;
    }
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
    if (!m_socket)
        failSend(u"the client is not active"_s);
    if (m_host.isEmpty())
        failSend(u"no host is given"_s);
    if (m_port < 1 || m_port > 65535)
        failSend(u"the port must be between 1 and 65535"_s);
    const QHostAddress destination = resolve();
    const qsizetype limit =
        destination.protocol() == QAbstractSocket::IPv6Protocol ? maxPayloadIPv6 : maxPayloadIPv4;
    if (text.size() > limit)
        failSend(u"the message is %1 bytes, more than the %2 one datagram can carry"_s.arg(text.size()).arg(limit));
    const qint64 sent = m_socket->writeDatagram(text, destination, quint16(m_port));
    if (sent != text.size())
        failSend(m_socket->errorString());
}
