// SPDX-License-Identifier: MIT
#include "TIdIPWatch.h"

#include <QHostAddress>
#include <QNetworkInterface>

TIdIPWatch::TIdIPWatch(QObject* owner)
    : QObject(owner)
{
}

AnsiString TIdIPWatch::LocalIP() const
{
    QHostAddress firstLinkLocal;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const auto flags = networkInterface.flags();
        // An interface that is up without a carrier has an address at which nothing arrives.
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!ip.isLinkLocal())
                return fromDisplayText(ip.toString());
            if (firstLinkLocal.isNull())
                firstLinkLocal = ip;
        }
    }
    return firstLinkLocal.isNull() ? "127.0.0.1" : fromDisplayText(firstLinkLocal.toString());
}
