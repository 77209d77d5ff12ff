// SPDX-License-Identifier: MIT
#include "SessionBus.h"

#include "VirtualDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace Qt::StringLiterals;

SessionBus::~SessionBus()
{
    stop();
}

QString SessionBus::start(int timeoutMs)
{
    // The daemon's notes (say, that it may not raise its file limit) are not the test's business.
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    endWithTest(m_daemon);
    // An abstract socket leaves no file behind, however the daemon ends; its name is the test's
    // own, in the test's own network namespace.
    const QString address = u"unix:abstract=datagram-window-test-%1"_s.arg(QCoreApplication::applicationPid());
    m_daemon.start(u"dbus-daemon"_s,
                   {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s, u"--address="_s + address});
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    return QString::fromLatin1(m_daemon.readLine()).trimmed();
}

void SessionBus::stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}
