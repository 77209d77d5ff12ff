// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

#include <QObject>

// Tells the machine's local address. LocalIP answers whether or not the watcher is active;
// the history file is a stored setting only and is never opened.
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
