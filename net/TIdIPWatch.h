// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

#include <QObject>

// Tells the machine's local address: the first IPv4 address, not link-local (169.254.0.0/16), of
// the first interface in the system's order that is up and running (has a carrier) and is not
// loopback; failing that, the first link-local one of such an interface; failing that, 127.0.0.1.
// LocalIP answers whether or not the watcher is active; the history file is a stored setting only
// and is never opened. The watcher does not follow changes: the window does (Unit1.cpp).
class TIdIPWatch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active MEMBER m_active)
    Q_PROPERTY(QString HistoryFilename MEMBER m_historyFilename)

public:
    Q_INVOKABLE explicit TIdIPWatch(QObject* owner);

    AnsiString LocalIP() const;

private:
    bool m_active = false;
    QString m_historyFilename;
};
