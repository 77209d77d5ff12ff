// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QUdpSocket;
class QWidget;

// While it lives, the failures the application would show in message boxes are appended to a
// list instead, so that tests can check them.
class CollectedFailures {
public:
    explicit CollectedFailures(QStringList& messages);
    ~CollectedFailures();

    CollectedFailures(const CollectedFailures&) = delete;
    CollectedFailures& operator=(const CollectedFailures&) = delete;
};

// Types any text into a widget, a key event per character; QTest::keyClicks takes only Latin-1.
void typeText(QWidget* widget, const QString& text);

// The payload of the next datagram the socket receives, or "<nothing arrived>" after 5 s.
QByteArray nextDatagram(QUdpSocket& receiver);
