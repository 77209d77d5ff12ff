// SPDX-License-Identifier: MIT
#pragma once

#include "TEvent.h"

#include <QPushButton>

// A push button; OnClick runs on a mouse click, and on Space or Enter while it has the focus.
class TButton : public QPushButton, public TEventSource {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QString AccessibleName READ accessibleName WRITE setAccessibleName)
    Q_PROPERTY(QString AccessibleDescription READ accessibleDescription WRITE setAccessibleDescription)

public:
    Q_INVOKABLE explicit TButton(QObject* owner);

    TEventBase* findEvent(QByteArrayView name) override;

    TNotifyEvent OnClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
