// SPDX-License-Identifier: MIT
#include "LayoutReader.h"

#include "AnsiString.h"
#include "Exception.h"
#include "TButton.h"
#include "TEdit.h"
#include "TForm.h"
#include "TMemo.h"
#include "WindowPlacement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>

using namespace Qt::StringLiterals;

// Builds a form from its JSON description through Qt's meta-objects. The constructor collects the
// classes that a layout may name; read() then checks the root, applies the form's own properties
// and creates the children one by one, while their tab positions and events are only collected.
// Fields, tab order and events follow once the last child exists. A mistake throws where it is
// found, so whatever was applied before it stays in the form. The collected tab positions and
// events are not cleared, so one reader serves one read().
LayoutReader::LayoutReader(TForm& form, QString layoutName)
    : m_form(form)
    , m_formClass(*form.metaObject())
    , m_layoutName(std::move(layoutName))
{
    for (const QMetaObject* builtIn : {&TEdit::staticMetaObject, &TButton::staticMetaObject, &TMemo::staticMetaObject})
        m_classes.insert(QString::fromLatin1(builtIn->className()), builtIn);
    // The classes of the form's published component fields are creatable too.
    for (int i = TForm::staticMetaObject.propertyCount(); i < m_formClass.propertyCount(); ++i) {
        // Starting at TForm's own property count leaves out what TForm and its bases declare. A
        // property of a plain type, such as int, has no meta-object and adds no class.
        const QMetaProperty field = m_formClass.property(i);
        if (const QMetaObject* fieldClass = field.metaType().metaObject())
            m_classes.insert(QString::fromLatin1(fieldClass->className()), fieldClass);
    }
}

void LayoutReader::read(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        fail(u"%1 at offset %2"_s.arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        fail(u"the document is not an object"_s);
    const QJsonObject root = document.object();
    checkKeys(root, u"the form"_s, {u"class"_s, u"name"_s, u"properties"_s, u"events"_s, u"children"_s});

    // toString() gives an empty text for a missing or non-string value, so both fail the
    // comparison below.
    const QString rootClass = root.value(u"class"_s).toString();
    if (rootClass != QLatin1String(m_formClass.className()))
        fail(u"describes class '%1', not '%2'"_s.arg(rootClass, QLatin1String(m_formClass.className())));
    const QString formName = root.value(u"name"_s).toString();
    if (formName.isEmpty())
        fail(u"the form has no name"_s);
    // The name comes before the properties and children: messages about the form's properties
    // quote it, and createChild() refuses a child of the same name.
    m_form.setObjectName(formName);
    applyProperties(m_form, object(root, u"properties"_s, formName));

    // A missing list is a form without components, while a null or any other value that is not an
    // array is a mistake.
    const QJsonValue children = root.value(u"children"_s);
    if (!children.isUndefined() && !children.isArray())
        fail(u"'children' of '%1' is not an array"_s.arg(formName));
    for (const QJsonValue child : children.toArray())
        createChild(child);

    // Events are bound last, so writing the layout's properties runs no handler bound here, and
    // the published fields are set before the first handler can be called.
    linkFields();
    applyTabOrder();
    wireEvents(m_form, object(root, u"events"_s, formName));
    for (const auto& [child, events] : m_pendingEvents)
        wireEvents(*child, events);
}

void LayoutReader::fail(const QString& what) const
{
    throw Exception(u"layout %1: %2"_s.arg(m_layoutName, what));
}

void LayoutReader::checkKeys(const QJsonObject& description, const QString& owner, const QStringList& known) const
{
    for (const QString& key : description.keys()) {
        if (!known.contains(key))
            fail(u"unknown key '%1' in %2"_s.arg(key, owner));
    }
}

// Returns an empty object for a missing key, so the callers need no case of their own for it; a
// null value is present and fails.
QJsonObject LayoutReader::object(const QJsonObject& description, const QString& key, const QString& owner) const
{
    const QJsonValue value = description.value(key);
    if (value.isUndefined())
        return {};
    if (!value.isObject())
        fail(u"'%1' of '%2' is not an object"_s.arg(key, owner));
    return value.toObject();
}

void LayoutReader::createChild(const QJsonValue& value)
{
    if (!value.isObject())
        fail(u"a child of the form is not an object"_s);
    const QJsonObject description = value.toObject();
    const QString name = description.value(u"name"_s).toString();
    if (name.isEmpty())
        fail(u"a child of the form has no name"_s);
    checkKeys(description, u"'%1'"_s.arg(name), {u"class"_s, u"name"_s, u"properties"_s, u"events"_s});
    // linkFields() finds components by name, so a name must be unique. Only direct children count:
    // widgets nested inside a component do not clash with the layout's names.
    if (m_form.findChild<QObject*>(name, Qt::FindDirectChildrenOnly) || name == m_form.objectName())
        fail(u"the name '%1' is used twice"_s.arg(name));

    const QString className = description.value(u"class"_s).toString();
    const QMetaObject* componentClass = m_classes.value(className);
    if (!componentClass)
        fail(u"unknown class '%1' for '%2'"_s.arg(className, name));
    // newInstance() finds only constructors marked Q_INVOKABLE, and returns null when none takes a
    // QObject*.
    QObject* component = componentClass->newInstance(Q_ARG(QObject*, &m_form));
    if (!component)
        fail(u"class '%1' of '%2' cannot be created"_s.arg(className, name));
    // The window owns every component, visible or not.
    if (!component->parent())
        component->setParent(&m_form);
    component->setObjectName(name);

    applyProperties(*component, object(description, u"properties"_s, name));
    m_pendingEvents.emplace_back(component, object(description, u"events"_s, name));
}

// Gathers the four bounds and applies them once, after the loop, so their order does not matter
// and a missing one keeps its current value. With a geometry of 0,0 and 100 by 30, Left 40 and
// Width 60 give 40,0 and 60 by 30.
void LayoutReader::applyProperties(QObject& target, const QJsonObject& properties)
{
    auto* widget = qobject_cast<QWidget*>(&target);
    QRect bounds = widget ? widget->geometry() : QRect();
    bool hasBounds = false;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString& key = it.key();
        if (widget && (key == u"Left" || key == u"Top" || key == u"Width" || key == u"Height")) {
            const int value = integer(target, key, *it);
            if (key == u"Left")
                bounds.moveLeft(value);
            else if (key == u"Top")
                bounds.moveTop(value);
            else if (key == u"Width")
                bounds.setWidth(value);
            else
                bounds.setHeight(value);
            hasBounds = true;
        } else if (widget && widget != &m_form && key == u"TabOrder") {
            // Only noted here, since the neighbours in the tab order may not exist yet. The
            // multimap keeps widgets of equal TabOrder in the order of their creation.
            m_tabOrder.emplace(integer(target, key, *it), widget);
        } else {
            applyProperty(target, key, *it);
        }
    }
    if (!hasBounds)
        return;
    if (widget == &m_form) {
        m_form.move(positionOnScreen(bounds));
        // resize() takes the size without the window's frame, so designFrame is taken off the
        // bounds.
        m_form.resize(bounds.size() - TForm::designFrame);
    } else {
        widget->setGeometry(bounds);
    }
}

int LayoutReader::integer(const QObject& target, const QString& key, const QJsonValue& value) const
{
    // toInt() gives 0 for a fraction or a number beyond int, which then differs from the double:
    // 2.5 and 3000000000 both fail, while 0 itself passes.
    if (!value.isDouble() || value.toDouble() != double(value.toInt()))
        fail(u"'%1' of '%2' is not an integer"_s.arg(key, target.objectName()));
    return value.toInt();
}

void LayoutReader::applyProperty(QObject& target, const QString& key, const QJsonValue& value) const
{
    // The lookup covers inherited properties. Failing on an unknown name matters because
    // QObject::setProperty() would quietly make a dynamic property of it.
    const int index = target.metaObject()->indexOfProperty(key.toLatin1().constData());
    if (index < 0)
        fail(u"'%1' of class '%2' has no property '%3'"_s.arg(target.objectName(),
                                                              QLatin1String(target.metaObject()->className()), key));
    const QMetaProperty property = target.metaObject()->property(index);
    // A text for a property that holds the program's text (AnsiString) becomes its bytes.
    QVariant converted = property.metaType() == QMetaType::fromType<AnsiString>() && value.isString()
        ? QVariant(fromDisplayText(value.toString()))
        : value.toVariant();
    // convert() changes the variant in place, so it has to come before write(). The message puts
    // the value in an array because a JSON document holds only an array or an object at its top: 7
    // is quoted as [7].
    if (!property.isWritable() || !converted.convert(property.metaType()) || !property.write(&target, converted))
        fail(u"property '%1' of '%2' cannot take the value %3"_s.arg(
            key, target.objectName(),
            QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))));
}

// Points each published component field at the direct child whose object name equals the field's
// name. A field without such a child is a mistake, but a child without a field is not.
void LayoutReader::linkFields() const
{
    for (int i = TForm::staticMetaObject.propertyCount(); i < m_formClass.propertyCount(); ++i) {
        const QMetaProperty field = m_formClass.property(i);
        const QMetaObject* fieldClass = field.metaType().metaObject();
        if (!fieldClass)
            continue;
        QObject* component = m_form.findChild<QObject*>(QLatin1String(field.name()), Qt::FindDirectChildrenOnly);
        if (!component)
            fail(u"no component for the field '%1'"_s.arg(QLatin1String(field.name())));
        // The component may be of a class derived from the field's. The check comes before the
        // write because the variant holds a plain QObject*, which has to be cast to the field's
        // pointer type.
        if (!component->metaObject()->inherits(fieldClass))
            fail(u"the field '%1' is of class '%2', the component is a '%3'"_s.arg(
                QLatin1String(field.name()), QLatin1String(fieldClass->className()),
                QLatin1String(component->metaObject()->className())));
        field.write(&m_form, QVariant::fromValue(component));
    }
}

void LayoutReader::applyTabOrder() const
{
    QWidget* previous = nullptr;
    // The map runs in ascending order, and each widget is chained to the one before it, as
    // setTabOrder() requires for a longer chain. Gaps do no harm: 0, 1 and 5 link the first to the
    // second and the second to the third.
    for (const auto& [order, widget] : m_tabOrder) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void LayoutReader::wireEvents(QObject& component, const QJsonObject& events) const
{
    if (events.isEmpty())
        return;
    // A component that is no TEventSource gives null here, so any event named for it is reported
    // as unknown.
    auto* source = dynamic_cast<TEventSource*>(&component);
    for (auto it = events.begin(); it != events.end(); ++it) {
        const QString& event = it.key();
        TEventBase* slot = source ? source->findEvent(event.toLatin1()) : nullptr;
        if (!slot)
            fail(u"'%1' has no event '%2'"_s.arg(component.objectName(), event));
        const QString handler = it->toString();
        // The layout gives only the handler's name; the event supplies the parameter types. A
        // handler Clicked for an event with the types QObject* is looked up as Clicked(QObject*),
        // so an overload with other parameters does not match.
        const QByteArray signature = QMetaObject::normalizedSignature(
            (handler.toLatin1() + '(' + slot->parameterTypes() + ')').constData());
        const int index = m_formClass.indexOfMethod(signature.constData());
        // indexOfMethod() finds signals as well as slots, and a signal is refused as a handler. A
        // value that is not a string arrives here as an empty name.
        if (handler.isEmpty() || index < 0 || m_formClass.method(index).methodType() == QMetaMethod::Signal)
            fail(u"no handler %1 for %2.%3"_s.arg(QString::fromLatin1(signature), component.objectName(), event));
        slot->bind(&m_form, m_formClass.method(index));
    }
}
