// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

class QUdpSocket;

// Whether the socket has a datagram to read, waiting for one up to 5 s.
bool datagramArrives(QUdpSocket& receiver);
// The payload of the next datagram the socket receives, or "<nothing arrived>" after 5 s.
QByteArray nextDatagram(QUdpSocket& receiver);
