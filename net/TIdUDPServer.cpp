#include "TIdUDPServer.h"

#include "Exception.h"

using namespace Qt::StringLiterals;

TIdUDPServer::TIdUDPServer(QObject* owner)
    : TIdUDPBase(owner)
{
}

TIdUDPServer::~TIdUDPServer() = default;

TIdSocketHandle* TIdUDPServer::GetBinding()
{
    if (m_bindings.isEmpty()) {
        auto* binding = new TIdSocketHandle(this);
        binding->SetPort(m_defaultPort);
        m_bindings.append(binding);
    }
    return m_bindings.first();
}

TEventBase* TIdUDPServer::findEvent(QByteArrayView name)
{
    return name == "OnUDPRead" ? &OnUDPRead : nullptr;
}

void TIdUDPServer::openSocket()
{
    // FIXME: receiving is not built yet.
    throw Exception(u"The UDP server cannot listen yet"_s);
}

void TIdUDPServer::closeSocket()
{
}

QVariantList TIdUDPServer::storedBindings() const
{
    QVariantList stored;
    for (const TIdSocketHandle* binding : m_bindings)
        stored.append(QVariantMap{{u"IP"_s, binding->GetIP()}, {u"Port"_s, binding->GetPort()}});
    return stored;
}

void TIdUDPServer::setStoredBindings(const QVariantList& stored)
{
    qDeleteAll(m_bindings);
    m_bindings.clear();
    for (const QVariant& entry : stored) {
        const QVariantMap settings = entry.toMap();
        auto* binding = new TIdSocketHandle(this);
        binding->SetIP(settings.value(u"IP"_s).toByteArray());
        binding->SetPort(settings.value(u"Port"_s).toInt());
        m_bindings.append(binding);
    }
}
