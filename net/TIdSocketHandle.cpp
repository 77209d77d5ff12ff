// SPDX-License-Identifier: MIT
#include "TIdSocketHandle.h"

// Hands the owner to QObject, which deletes the binding with it.
TIdSocketHandle::TIdSocketHandle(QObject* owner)
    : QObject(owner)
{
}
