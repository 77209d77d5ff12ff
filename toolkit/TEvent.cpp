// SPDX-License-Identifier: MIT
#include "TEvent.h"

#include "Exception.h"
#include "TApplication.h"

using namespace Qt::StringLiterals;

// A later call replaces the earlier binding. The target is kept in a QPointer, so once it is
// destroyed the event counts as unbound and calling it does nothing.
void TEventBase::bind(QObject* target, const QMetaMethod& method)
{
    m_target = target;
    m_method = method;
}

void TEventBase::runGuarded(const std::function<void()>& call) const
{
    TApplication::guarded(call);
}

void TEventBase::failCall() const
{
    throw Exception(u"The handler %1 of %2 cannot be called with (%3)"_s.arg(
        QString::fromLatin1(m_method.methodSignature()), m_target->objectName(),
        QString::fromLatin1(parameterTypes())));
}
