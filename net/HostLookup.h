// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

// Looks one host name up with the C library's getaddrinfo on a detached thread of its own and
// reports on the thread that made it, with finished(). getaddrinfo cannot be cancelled, and Qt's
// QHostInfo runs it on a thread pool that the application waits for when it ends: with a name
// server that never answers, closing the window then took the resolver's whole timeout (30 s,
// measured, aborted lookup or not). A detached thread is simply left behind at exit. A lookup
// destroyed before its answer never reports, and one that outlasts limit fails saying so.
// (docs/decisions.md, "Connect does not wait for a name lookup".)
class HostLookup : public QObject {
    Q_OBJECT

public:
    // Raises an Exception when no thread can be started for the lookup.
    explicit HostLookup(const QString& host);
    ~HostLookup() override;

    bool isFinished() const { return m_finished; }
    // Once finished: the addresses found, in the resolver's order, or none and the reason.
    const QList<QHostAddress>& addresses() const { return m_addresses; }
    const QString& errorString() const { return m_errorString; }

    // Time enough for the C library's resolver to ask again once after a lost query (it waits 5 s).
    static constexpr std::chrono::seconds limit{8};

signals:
    void finished();

private:
    struct Answer;

    // systemError is errno as the lookup left it, which names the failure when error is EAI_SYSTEM.
    void finish(int error, int systemError, const QList<QHostAddress>& addresses);
    void giveUp();
    void abandon();

    std::shared_ptr<Answer> m_answer;
    QTimer m_limit;
    QList<QHostAddress> m_addresses;
    QString m_errorString;
    bool m_finished = false;
};
