// SPDX-License-Identifier: MIT
#include "TIdUDPBase.h"

// Calls the subclass's open and close hooks only when Active really changes.
TIdUDPBase::TIdUDPBase(QObject* owner)
    : QObject(owner)
{
}

void TIdUDPBase::SetActive(bool active)
{
    if (active == m_active)
        return;
    if (active) {
        // Opened first: if this throws, m_active stays false.
        openSocket();
        m_active = true;
    } else {
        m_active = false;
        closeSocket();
    }
}
