// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"
#include "SocketAddress.h"
#include "TIdUDPBase.h"

#include <QHostAddress>

#include <deque>
#include <memory>
#include <optional>

class HostLookup;
class SendingSocket;

// Sends datagrams to Host and Port. A send either puts the whole text on the wire as one datagram
// or raises an Exception naming the host and port; nothing partial is ever sent.
//
// Host may be an IPv4 or IPv6 literal, which goes out within Send with no lookup at all, or a
// name. A name is looked up without blocking (HostLookup): Send checks what it can, keeps the
// host, port and text of the moment and returns, and the datagram goes out once the name is
// resolved. Datagrams leave in the order of their sends, so a literal waits behind an earlier
// name; deactivating and new settings do not touch a datagram already handed to Send. A send that
// fails after Send has returned (the name cannot be resolved, or not within HostLookup::limit) is
// shown through the application's failure display, once. Freeing the client drops what waits.
// (docs/decisions.md, "Connect does not wait for a name lookup".)
//
// The socket is a SendingSocket, not Qt's, which would ask the proxy settings in another thread on
// every opening: a click cost 18 plain sends (docs/decisions.md, "The program's own sockets
// instead of QUdpSocket"). It takes a port only with its datagram and is closed right after it,
// so no port of the client's is open to collect what others send: nothing ever reads this socket.
// Active stays as set; the next send opens a socket again. It may send to a broadcast address; a
// multicast datagram goes out with the system's defaults.
class TIdUDPClient : public TIdUDPBase {
    Q_OBJECT
    Q_PROPERTY(AnsiString Host READ GetHost WRITE SetHost)
    Q_PROPERTY(int Port READ GetPort WRITE SetPort)

public:
    Q_INVOKABLE explicit TIdUDPClient(QObject* owner);
    ~TIdUDPClient() override;

    AnsiString GetHost() const { return m_host; }
    void SetHost(const AnsiString& host) { m_host = host; }
    int GetPort() const { return m_port; }
    void SetPort(int port) { m_port = port; }

    void Send(const AnsiString& text);

    // The largest payload of one UDP datagram: 65,535 less the IP and UDP headers.
    static constexpr qsizetype maxPayloadIPv4 = 65507;
    static constexpr qsizetype maxPayloadIPv6 = 65527;

protected:
    void openSocket() override;
    void closeSocket() override;

private:
    // A send that waits for a name, or for an earlier send that does.
    struct PendingSend {
        QString host;
        int port = 0;
        AnsiString text;
        std::optional<SocketAddress> address; // known at once for a literal
        std::shared_ptr<HostLookup> lookup; // otherwise
    };

    [[noreturn]] static void failSend(const QString& host, int port, const QString& reason);
    static QString destinationName(const QString& host, int port);
    static SocketAddress destinationOf(const QString& host, int port, const QHostAddress& address,
                                       const AnsiString& text);
    std::shared_ptr<HostLookup> lookupOf(const QString& host);
    void sendPending();
    void sendResolved(const PendingSend& send);
    void sendDatagram(const QString& host, int port, const SocketAddress& address, const AnsiString& text);
    void openSocket(int family);

    AnsiString m_host;
    int m_port = 0;
    std::unique_ptr<SendingSocket> m_socket;
    std::deque<PendingSend> m_pending;
};
