#include "TIdSocketHandle.h"

TIdSocketHandle::TIdSocketHandle(QObject* owner)
    : QObject(owner)
{
}
