// SPDX-License-Identifier: MIT
#include "Datagrams.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>

// Receives datagrams for tests, looking for a pending one before it waits, since readyRead for
// that one may already have been emitted.
bool datagramArrives(QUdpSocket& receiver)
{
    return receiver.hasPendingDatagrams() || QSignalSpy(&receiver, &QUdpSocket::readyRead).wait(5000);
}

QByteArray nextDatagram(QUdpSocket& receiver)
{
    if (!datagramArrives(receiver))
        return "<nothing arrived>";
    return receiver.receiveDatagram().data();
}
