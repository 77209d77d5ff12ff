// SPDX-License-Identifier: MIT
#include "WindowTesting.h"

#include "TApplication.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

CollectedFailures::CollectedFailures(QStringList& messages)
{
    messages.clear();
    Application->setExceptionDisplay([&messages](const QString& message) { messages.append(message); });
}

CollectedFailures::~CollectedFailures()
{
    Application->setExceptionDisplay({});
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

QByteArray nextDatagram(QUdpSocket& receiver)
{
    if (!receiver.hasPendingDatagrams() && !QSignalSpy(&receiver, &QUdpSocket::readyRead).wait(5000))
        return "<nothing arrived>";
    return receiver.receiveDatagram().data();
}
