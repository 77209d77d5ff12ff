// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The common part of the UDP components: Active opens the component's socket and closes it. A
// component may close its socket sooner, as the client does after each datagram, but never has
// one open while Active is false.
class TIdUDPBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ GetActive WRITE SetActive)

public:
    explicit TIdUDPBase(QObject* owner);

    bool GetActive() const { return m_active; }
    // false closes the socket and is harmless when it is closed already; true opens it.
    void SetActive(bool active);

protected:
    virtual void openSocket() = 0;
    virtual void closeSocket() = 0;

private:
    bool m_active = false;
};
