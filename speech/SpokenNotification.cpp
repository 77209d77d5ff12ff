// SPDX-License-Identifier: MIT
#include "SpokenNotification.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace {

QAccessibleInterface* notificationInterface(const QString& className, QObject* object)
{
    if (className == QLatin1StringView(SpokenNotification::staticMetaObject.className()) && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

}

SpokenNotification::SpokenNotification(QWidget* parent, const QString& name)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(notificationInterface);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    setAccessibleName(name);
    // Plain: the text of a datagram is never markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFocusPolicy(Qt::NoFocus);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setGeometry(0, 0, 0, 0);
    hide();
}

void SpokenNotification::speak(const QString& text)
{
    // A screen reader speaks a notification as it becomes showing, so each text shows it anew.
    hide();
    m_label->setText(text);
    // Orca leaves out a label whose text is part of the notification's name ("a" in "Datagram"),
    // and speaks the description in its place; otherwise it would speak both.
    setAccessibleDescription(accessibleName().contains(text) ? text : QString());
    show();
}

QString SpokenNotification::text() const
{
    return m_label->text();
}
