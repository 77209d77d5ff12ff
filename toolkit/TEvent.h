// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QPointer>

#include <functional>

// An event of a component: a published method of the form, bound by name when the layout
// is loaded. Calling the event runs the handler with the failure guard of the event loop.
class TEventBase {
public:
    virtual ~TEventBase() = default;

    // The handler's parameter list in meta-object syntax, e.g. "QObject*".
    virtual QByteArray parameterTypes() const = 0;

    void bind(QObject* target, const QMetaMethod& method);
    bool isBound() const { return !m_target.isNull() && m_method.isValid(); }

protected:
    void runGuarded(const std::function<void()>& call) const;
    // Qt reports by return value a handler that it could not call, such as one that takes more
    // parameters than the event passes.
    [[noreturn]] void failCall() const;

    QPointer<QObject> m_target;
    QMetaMethod m_method;
};

template <typename... Args>
class TEvent final : public TEventBase {
public:
    QByteArray parameterTypes() const override
    {
        QByteArray types;
        ((types += QByteArray(QMetaType::fromType<Args>().name()) + ','), ...);
        types.chop(1);
        return types;
    }

    void operator()(Args... args) const
    {
        if (!isBound())
            return;
        runGuarded([&] {
            if (!m_method.invoke(m_target.data(), Qt::DirectConnection,
                                 QGenericArgument(QMetaType::fromType<Args>().name(), &args)...))
                failCall();
        });
    }
};

using TNotifyEvent = TEvent<QObject*>;

// Implemented by every component that has events, so that a layout can wire them by name.
class TEventSource {
public:
    virtual ~TEventSource() = default;
    virtual TEventBase* findEvent(QByteArrayView name) = 0;
};
