// SPDX-License-Identifier: MIT
#include "NameServer.h"

#include <QNetworkDatagram>
#include <QTimer>

using namespace Qt::StringLiterals;

NameServer::NameServer(const QHostAddress& address, const QHostAddress& answer)
    : m_answer(answer)
{
    m_socket.bind(address, 53);
    connect(&m_socket, &QUdpSocket::readyRead, this, &NameServer::takeQueries);
}

void NameServer::takeQueries()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram query = m_socket.receiveDatagram();
        QByteArray name;
        const QByteArray answer = answerTo(query.data(), name);
        if (answer.isEmpty())
            continue;
        ++m_queries;
        const std::optional<std::chrono::milliseconds> delay = m_delays.value(name, m_delay);
        if (!delay)
            continue;
        QTimer::singleShot(*delay, this,
                           [this, answer, to = query.senderAddress(), port = quint16(query.senderPort())] {
                               m_socket.writeDatagram(answer, to, port);
                               ++m_answers;
                               emit answered();
                           });
    }
}

// The reply to a query of one question: the question, and for an IPv4 query (type A) one record,
// as for an IPv6 query (type AAAA) of a name that has an IPv6 address. The name asked for, in
// dotted form, goes to name.
QByteArray NameServer::answerTo(const QByteArray& query, QByteArray& name)
{
    constexpr qsizetype header = 12;
    if (query.size() < header || (query[2] & 0x80) || query[4] != 0 || query[5] != 1)
        return {};
    qsizetype end = header;
    while (end < query.size() && query[end] != 0) {
        name += (name.isEmpty() ? QByteArray() : "."_ba) + query.mid(end + 1, quint8(query[end]));
        end += 1 + quint8(query[end]);
    }
    end += 1 + 4; // the root label, then type and class
    if (end > query.size())
        return {};
    const bool asksForIPv4 = query[end - 4] == 0 && query[end - 3] == 1;
    if (asksForIPv4)
        m_askedForIPv4.append(name);
    const bool wantsIPv4 = asksForIPv4 && !m_withoutIPv4.contains(name);
    const bool wantsIPv6 = query[end - 4] == 0 && query[end - 3] == 28 && m_ipv6Answers.contains(name);

    QByteArray reply = query.left(2); // the query's id
    reply += QByteArray("\x81\x80\x00\x01\x00\x00\x00\x00\x00\x00", 10); // an answer, no error, one question
    reply[7] = wantsIPv4 || wantsIPv6 ? 1 : 0; // answers
    reply += query.mid(header, end - header);
    if (wantsIPv6) {
        // As below, type AAAA and sixteen bytes.
        reply += QByteArray("\xc0\x0c\x00\x1c\x00\x01\x00\x00\x00\x00\x00\x10", 12);
        const Q_IPV6ADDR address = m_ipv6Answers.value(name).toIPv6Address();
        reply += QByteArray(reinterpret_cast<const char*>(address.c), 16);
    }
    if (wantsIPv4) {
        // The name by a pointer to the question's, type A, class IN, no caching, four bytes.
        reply += QByteArray("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x00\x00\x04", 12);
        const quint32 address = m_answer.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            reply += char((address >> shift) & 0xff);
    }
    return reply;
}
