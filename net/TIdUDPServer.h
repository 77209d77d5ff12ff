#pragma once

#include "TEvent.h"
#include "TIdSocketHandle.h"
#include "TIdUDPBase.h"
#include "TStream.h"

#include <QVariantList>

// Receives datagrams on its bindings and hands each one, whole, to OnUDPRead on the GUI thread.
class TIdUDPServer : public TIdUDPBase, public TEventSource {
    Q_OBJECT
    Q_PROPERTY(QVariantList Bindings READ storedBindings WRITE setStoredBindings)
    Q_PROPERTY(int DefaultPort READ GetDefaultPort WRITE SetDefaultPort)

public:
    using TUDPReadEvent = TEvent<QObject*, TStream*, TIdSocketHandle*>;

    Q_INVOKABLE explicit TIdUDPServer(QObject* owner);
    ~TIdUDPServer() override;

    // The binding that settings go to; one is created on the default port when there is none.
    TIdSocketHandle* GetBinding();
    const QList<TIdSocketHandle*>& bindings() const { return m_bindings; }

    int GetDefaultPort() const { return m_defaultPort; }
    void SetDefaultPort(int port) { m_defaultPort = port; }

    TEventBase* findEvent(QByteArrayView name) override;

    TUDPReadEvent OnUDPRead;

protected:
    void openSocket() override;
    void closeSocket() override;

private:
    QVariantList storedBindings() const;
    void setStoredBindings(const QVariantList& bindings);

    QList<TIdSocketHandle*> m_bindings;
    int m_defaultPort = 0;
};
