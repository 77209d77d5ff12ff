// SPDX-License-Identifier: MIT
#include "TIdUDPServer.h"

#include "ReceivingSocket.h"
#include "Exception.h"
#include "TApplication.h"
#include "TMemoryStream.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

struct TIdUDPServer::Listener {
    explicit Listener(TIdSocketHandle* handle)
        : binding(handle)
        , socket(handle->GetIP(), handle->GetPort())
    {
    }

    TIdSocketHandle* binding;
    ReceivingSocket socket;
    // Made once every socket is open, and owned by the server as a QObject child, so that it can
    // outlive a close inside its own signal.
    QSocketNotifier* notifier = nullptr;
    // Datagrams read from the socket but not yet delivered, and the next one to deliver.
    QList<QByteArray> waiting;
    qsizetype next = 0;
};

TIdUDPServer::TIdUDPServer(QObject* owner)
    : TIdUDPBase(owner)
{
}

TIdUDPServer::~TIdUDPServer()
{
    closeSocket();
}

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
    GetBinding();
    // Every socket first: one that fails closes those opened before it, which have no notifier yet.
    std::vector<std::unique_ptr<Listener>> listeners;
    for (TIdSocketHandle* binding : std::as_const(m_bindings))
        listeners.push_back(std::make_unique<Listener>(binding));
    m_listeners = std::move(listeners);
    for (const auto& listener : m_listeners) {
        Listener* target = listener.get();
        target->notifier = new QSocketNotifier(target->socket.descriptor(), QSocketNotifier::Read, this);
        connect(target->notifier, &QSocketNotifier::activated, this, [this, target] { serve(*target); });
    }
}

void TIdUDPServer::closeSocket()
{
    ++m_generation;
    for (const auto& listener : m_listeners) {
        listener->notifier->setEnabled(false);
        listener->notifier->disconnect(this);
        listener->notifier->deleteLater();
    }
    m_listeners.clear();
}

void TIdUDPServer::setNotifiersEnabled(bool enabled)
{
    for (const auto& listener : m_listeners)
        listener->notifier->setEnabled(enabled);
}

void TIdUDPServer::setTurnBudget(int datagrams, std::chrono::nanoseconds time)
{
    m_turnDatagrams = std::clamp(datagrams, 1, maxDatagramsPerTurn);
    m_turnTime = std::clamp(time, std::chrono::nanoseconds(0), maxTimePerTurn);
}

void TIdUDPServer::serve(Listener& listener)
{
    // A handler that runs a nested event loop must not see the next datagram inside itself: every
    // notifier stays off until this turn is over, and a nudge is queued only after it.
    setNotifiersEnabled(false);

    const QPointer<TIdUDPServer> alive(this);
    const quint64 generation = m_generation;
    QElapsedTimer clock;
    clock.start();
    bool socketFoundEmpty = false;
    for (int delivered = 0; delivered < m_turnDatagrams; ++delivered) {
        // The first datagram always goes, so that every turn makes progress.
        if (delivered > 0 && std::chrono::nanoseconds(clock.nsecsElapsed()) >= m_turnTime)
            break;
        if (listener.next == listener.waiting.size()) {
            listener.waiting.resize(0); // Keeps the capacity, unlike clear() in this Qt.
            listener.next = 0;
            TApplication::guarded([&] { listener.socket.receive(listener.waiting); });
            if (listener.waiting.isEmpty()) {
                socketFoundEmpty = true;
                break;
            }
        }
        TMemoryStream data(std::exchange(listener.waiting[listener.next++], QByteArray()));
        OnUDPRead(this, &data, listener.binding);
        // The handler may have closed the server, or destroyed it.
        if (!alive || m_generation != generation)
            return;
    }

    // The notifier only tells of datagrams still in the socket; those already read need a nudge.
    // It stays off until they are delivered: with both, one turn of the loop would serve twice.
    // Nor is it switched on when the budget ran out just as the datagrams read were delivered and
    // the socket may hold more: Qt's own event dispatcher (QT_NO_GLIB=1) polls the notifiers in
    // the same pass as the posted nudge that ran this turn, and would serve again at once.
    if (socketFoundEmpty) {
        setNotifiersEnabled(true);
    } else {
        Listener* target = &listener;
        QMetaObject::invokeMethod(
            this,
            [this, target, generation] {
                if (m_generation == generation)
                    serve(*target);
            },
            Qt::QueuedConnection);
    }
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
    // An open socket refers to its binding.
    if (GetActive())
        throw Exception(u"The bindings of an active UDP server cannot be replaced"_s);
    qDeleteAll(m_bindings);
    m_bindings.clear();
    for (const QVariant& entry : stored) {
        const QVariantMap settings = entry.toMap();
        auto* binding = new TIdSocketHandle(this);
        binding->SetIP(fromDisplayText(settings.value(u"IP"_s).toString()));
        binding->SetPort(settings.value(u"Port"_s).toInt());
        m_bindings.append(binding);
    }
}
