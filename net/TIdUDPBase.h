#pragma once

#include <QObject>

// The common part of the UDP components: a socket that is open exactly while Active is true.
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
