// SPDX-License-Identifier: MIT
#include "SpokenNotification.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

QAccessibleInterface* notificationInterface(const QString& className, QObject* object)
{
    if (className == QLatin1StringView(SpokenNotification::staticMetaObject.className()) && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

}

SpokenNotification::SpokenNotification(QWidget* parent)
    : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(notificationInterface);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void SpokenNotification::speak(const QString& text)
{
    // A screen reader speaks a notification as it becomes showing, so each text shows it anew.
    hide();
    setAccessibleName(text);
    show();
}
