// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

class QJsonValue;
class QMetaObject;
class QObject;
class QWidget;
class TForm;

// One pass over a stored layout for one form: creates the components it names from their
// meta-objects, checks every key and property before it is written, links the form's published
// fields, sets the tab order and binds each event to the form's handler of that name. Every
// mistake is an Exception whose message names the layout, the object and the key.
class LayoutReader {
public:
    LayoutReader(TForm& form, QString layoutName);

    void read(const QByteArray& json);

private:
    [[noreturn]] void fail(const QString& what) const;
    void checkKeys(const QJsonObject& description, const QString& owner, const QStringList& known) const;
    QJsonObject object(const QJsonObject& description, const QString& key, const QString& owner) const;
    void createChild(const QJsonValue& value);
    void applyProperties(QObject& target, const QJsonObject& properties);
    int integer(const QObject& target, const QString& key, const QJsonValue& value) const;
    void applyProperty(QObject& target, const QString& key, const QJsonValue& value) const;
    void linkFields() const;
    void applyTabOrder() const;
    void wireEvents(QObject& component, const QJsonObject& events) const;

    TForm& m_form;
    const QMetaObject& m_formClass;
    QString m_layoutName;
    QHash<QString, const QMetaObject*> m_classes;
    std::multimap<int, QWidget*> m_tabOrder;
    std::vector<std::pair<QObject*, QJsonObject>> m_pendingEvents;
};
