// SPDX-License-Identifier: MIT
#include "NetworkChanges.h"

#include "TApplication.h"

NetworkChanges::NetworkChanges(QObject* owner)
    : QObject(owner)
    , m_notifier(m_socket.descriptor(), QSocketNotifier::Read)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleTime);
    connect(&m_settle, &QTimer::timeout, this, &NetworkChanges::settled);
    connect(&m_notifier, &QSocketNotifier::activated, this, &NetworkChanges::read);
}

void NetworkChanges::read()
{
    // A socket that cannot be read is shown once, and then no longer followed.
    m_notifier.setEnabled(false);
    TApplication::guarded([this] {
        if (m_socket.drain())
            m_settle.start();
        m_notifier.setEnabled(true);
    });
}
