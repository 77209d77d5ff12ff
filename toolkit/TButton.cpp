// SPDX-License-Identifier: MIT
#include "TButton.h"

#include <QKeyEvent>

TButton::TButton(QObject* owner)
    : QPushButton(qobject_cast<QWidget*>(owner))
{
    connect(this, &QPushButton::clicked, this, [this] { OnClick(this); });
}

TEventBase* TButton::findEvent(QByteArrayView name)
{
    return name == "OnClick" ? &OnClick : nullptr;
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // Outside a dialog Qt's buttons ignore Enter; a focused button here takes it like Space.
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
