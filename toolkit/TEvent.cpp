#include "TEvent.h"

#include "TApplication.h"

void TEventBase::bind(QObject* target, const QMetaMethod& method)
{
    m_target = target;
    m_method = method;
}

void TEventBase::runGuarded(const std::function<void()>& call) const
{
    TApplication::guarded(call);
}
