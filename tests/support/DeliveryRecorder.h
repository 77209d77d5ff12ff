// SPDX-License-Identifier: MIT
#pragma once

#include "TIdUDPServer.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

#include <functional>

// Takes the place of a read handler: records each delivery, then passes it on.
class DeliveryRecorder : public QObject {
    Q_OBJECT

public:
    void attachTo(TIdUDPServer& server);

    Q_INVOKABLE void UDPRead(QObject* sender, TStream* data, TIdSocketHandle* binding);

    bool keepAll = true;
    QByteArrayList payloads;
    QByteArray last;
    int count = 0;
    // Deliveries whose stream was not at its start.
    int notAtStart = 0;
    // The most deliveries ever inside one another.
    int maxDepth = 0;
    std::function<void(QObject*, TStream*, TIdSocketHandle*)> then;

private:
    int m_depth = 0;
};
