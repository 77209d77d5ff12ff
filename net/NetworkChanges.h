// SPDX-License-Identifier: MIT
#pragma once

#include "RouteChangeSocket.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>

// Tells when the machine's links or IPv4 addresses have changed, once per burst of changes: the
// kernel's messages wake the event loop (a QSocketNotifier, nothing polled), and settled() comes
// when none has come for settleTime. A lease renewed or a link coming up is a burst of several
// messages; whoever follows them then looks once. Raises an Exception when the kernel cannot be
// asked (docs/decisions.md, "Listening follows the local address").
class NetworkChanges : public QObject {
    Q_OBJECT

public:
    explicit NetworkChanges(QObject* owner);

    static constexpr std::chrono::milliseconds settleTime{100};

signals:
    void settled();

private:
    void read();

    RouteChangeSocket m_socket;
    QSocketNotifier m_notifier;
    QTimer m_settle;
};
