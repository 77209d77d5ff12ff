#pragma once

#include "AnsiString.h"
#include "TIdUDPBase.h"

#include <QHostAddress>

// Sends datagrams to Host and Port. Host may be an IPv4 or IPv6 literal, which goes out with no
// lookup at all, or a name, which is resolved at each send. A send either puts the whole text on
// the wire as one datagram or raises an Exception naming the host and port; nothing partial is
// ever sent. The socket is a plain system one: Qt's would ask the proxy settings in another
// thread on every opening, which made a click cost fifteen plain sends.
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
    [[noreturn]] void failSend(const QString& reason) const;
    QHostAddress resolve() const;
    void openSocket(int family);

    AnsiString m_host;
    int m_port = 0;
    int m_socket = -1;
    int m_family = 0;
};
