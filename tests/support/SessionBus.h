// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>

// A private D-Bus session bus for one program under test, so that libdbus never autolaunches
// one (which writes under the home folder and leaves daemons behind). The daemon is tied to the
// test and ended, by its PID, with this object.
class SessionBus {
public:
    SessionBus() = default;
    ~SessionBus();

    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Starts the daemon and returns its address, or an empty string when it did not come up
    // within timeoutMs.
    QString start(int timeoutMs);
    void stop();

    qint64 processId() const { return m_daemon.processId(); }

private:
    QProcess m_daemon;
};
