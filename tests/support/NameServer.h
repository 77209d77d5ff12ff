// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayList>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QUdpSocket>

#include <chrono>
#include <optional>

// A DNS server of the test's own, on UDP port 53 of an address in the test's namespace (see
// netns-run --resolver). Every query for an IPv4 address is answered with one address (but for a
// name set as IPv6-only), a query for an IPv6 address with the one set for that name, and every
// other query with none, after a delay, or never.
class NameServer : public QObject {
    Q_OBJECT

public:
    NameServer(const QHostAddress& address, const QHostAddress& answer);

    bool isListening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    // No delay: the server takes queries and never answers them.
    void setDelay(std::optional<std::chrono::milliseconds> delay) { m_delay = delay; }
    // The delay for one name (such as "slow.test") in place of the one for all names.
    void setDelay(const QByteArray& name, std::optional<std::chrono::milliseconds> delay) { m_delays[name] = delay; }
    // The name (such as "both.test") has this IPv6 address beside the IPv4 one.
    void setIPv6Answer(const QByteArray& name, const QHostAddress& address) { m_ipv6Answers[name] = address; }
    // The name (such as "six.test") has this IPv6 address and no IPv4 one.
    void setIPv6Only(const QByteArray& name, const QHostAddress& address)
    {
        m_ipv6Answers[name] = address;
        m_withoutIPv4.insert(name);
    }
    int queries() const { return m_queries; }
    // The names asked for an IPv4 address, a query each, as they came on the wire.
    const QByteArrayList& askedForIPv4() const { return m_askedForIPv4; }
    int answers() const { return m_answers; }

signals:
    void answered();

private:
    void takeQueries();
    QByteArray answerTo(const QByteArray& query, QByteArray& name);

    QUdpSocket m_socket;
    QHostAddress m_answer;
    std::optional<std::chrono::milliseconds> m_delay = std::chrono::milliseconds(0);
    QHash<QByteArray, std::optional<std::chrono::milliseconds>> m_delays;
    QHash<QByteArray, QHostAddress> m_ipv6Answers;
    QSet<QByteArray> m_withoutIPv4;
    QByteArrayList m_askedForIPv4;
    int m_queries = 0;
    int m_answers = 0;
};
