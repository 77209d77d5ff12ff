// SPDX-License-Identifier: MIT
#pragma once

#include "TEvent.h"
#include "TIdSocketHandle.h"
#include "TIdUDPBase.h"
#include "TStream.h"

#include <QElapsedTimer>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <vector>

// Receives datagrams on its bindings and hands each one, whole, to OnUDPRead on the GUI thread,
// one at a time and in arrival order. The event loop wakes it when datagrams wait; it does a
// bounded amount of work per wake-up, so that a flood never keeps the loop from other events.
// A binding to an IPv4 address of an interface that can broadcast also receives what arrives on
// that interface for its port at the interface's broadcast address and at 255.255.255.255, as such
// a binding does on other systems (docs/decisions.md, "Broadcasts reach the window").
class TIdUDPServer : public TIdUDPBase, public TEventSource {
    Q_OBJECT
    Q_PROPERTY(QVariantList Bindings READ storedBindings WRITE setStoredBindings)
    Q_PROPERTY(int DefaultPort READ GetDefaultPort WRITE SetDefaultPort)

public:
    using TUDPReadEvent = TEvent<QObject*, TStream*, TIdSocketHandle*>;

    Q_INVOKABLE explicit TIdUDPServer(QObject* owner);
    ~TIdUDPServer() override;

    // The binding that settings go to; one is created on the default port when there is none.
    // Settings take effect at the next activation.
    TIdSocketHandle* GetBinding();
    const QList<TIdSocketHandle*>& bindings() const { return m_bindings; }

    int GetDefaultPort() const { return m_defaultPort; }
    void SetDefaultPort(int port) { m_defaultPort = port; }

    TEventBase* findEvent(QByteArrayView name) override;

    TUDPReadEvent OnUDPRead;

    // The bounds of one wake-up: at most this many datagrams, and no new one after this long.
    static constexpr int maxDatagramsPerTurn = 8192;
    static constexpr std::chrono::nanoseconds maxTimePerTurn{4'000'000};

    // Narrows the bounds of a wake-up (within the ones above), so that a test can see where a
    // turn ends without depending on the machine's speed. At least one datagram goes per turn.
    void setTurnBudget(int datagrams, std::chrono::nanoseconds time);

    // While datagrams keep coming, a turn's time is its bound less what the loop's other work cost
    // between the last two turns (a text box's refresh of a long text, say), but not less than
    // minTimePerTurn: a timer that waits through that work and two turns comes late by little
    // more than the work (docs/decisions.md).
    static constexpr std::chrono::nanoseconds minTimePerTurn{500'000};
    static std::chrono::nanoseconds turnTimeAfter(std::chrono::nanoseconds otherWork, std::chrono::nanoseconds bound);

protected:
    // Opens a socket on every binding, and its broadcasts' (first creating a binding when there is
    // none), or none at all.
    void openSocket() override;
    void closeSocket() override;

private:
    struct Listener;

    void serve(Listener& listener);
    std::chrono::nanoseconds otherWorkSinceLastTurns();
    void setNotifiersEnabled(bool enabled);

    QVariantList storedBindings() const;
    void setStoredBindings(const QVariantList& bindings);

    QList<TIdSocketHandle*> m_bindings;
    int m_defaultPort = 0;
    std::vector<std::unique_ptr<Listener>> m_listeners;
    // Changes whenever the sockets close, so that a delivery can tell that its socket is gone.
    quint64 m_generation = 0;
    int m_turnDatagrams = maxDatagramsPerTurn;
    std::chrono::nanoseconds m_turnTime = maxTimePerTurn;
    // Runs from the end of a turn that left datagrams for the next; invalid after one that found
    // the socket empty, as the wait for the next datagram is not work of the loop.
    QElapsedTimer m_betweenTurns;
    std::chrono::nanoseconds m_previousGap{0};
};
