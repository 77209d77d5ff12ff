// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

#include <QObject>

// One binding of a UDP server: the local address and port that it listens on.
class TIdSocketHandle : public QObject {
    Q_OBJECT
    Q_PROPERTY(AnsiString IP READ GetIP WRITE SetIP)
    Q_PROPERTY(int Port READ GetPort WRITE SetPort)

public:
    explicit TIdSocketHandle(QObject* owner);

    AnsiString GetIP() const { return m_ip; }
    void SetIP(const AnsiString& ip) { m_ip = ip; }
    int GetPort() const { return m_port; }
    void SetPort(int port) { m_port = port; }

private:
    AnsiString m_ip;
    int m_port = 0;
};
