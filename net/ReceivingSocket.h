// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

struct mmsghdr;
struct iovec;

// A non-blocking UDP socket bound to one local address and port, read many datagrams per
// system call. Every failure is an Exception that names the address and the port.
// Not a QUdpSocket, which reads one datagram per system call: overdriven, Qt's way of reading took
// 0.36 to 0.38 of the rate of a plain recvmmsg receiver, the server on this socket 0.73 to 0.85
// (docs/decisions.md, "The program's own sockets instead of QUdpSocket").
class ReceivingSocket {
public:
    // An empty address means every address of the machine. SO_REUSEADDR is deliberately not set:
    // a port that another socket holds is a failure, not a share.
    ReceivingSocket(const AnsiString& address, int port);
    ~ReceivingSocket();

    ReceivingSocket(const ReceivingSocket&) = delete;
    ReceivingSocket& operator=(const ReceivingSocket&) = delete;

    int descriptor() const { return m_descriptor; }

    // Appends the datagrams waiting now, at most batchSize, each whole, in arrival order; appends
    // nothing when none wait.
    void receive(QList<QByteArray>& datagrams);

    static constexpr std::size_t batchSize = 32;
    // Larger than any UDP payload over IPv4 (65,507) or IPv6 (65,527), so no datagram is ever cut.
    static constexpr std::size_t slotSize = 65536;
    static_assert(slotSize >= 65535 - 8, "a slot holds the largest UDP payload");
    static constexpr int receiveBufferBytes = 4 * 1024 * 1024;

private:
    [[noreturn]] void fail(const QString& reason);

    QString m_name;
    int m_descriptor = -1;
    std::unique_ptr<char[]> m_buffer;
    std::vector<iovec> m_slots;
    std::vector<mmsghdr> m_headers;
};
