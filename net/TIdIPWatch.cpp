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
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const auto flags = networkInterface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            // An interface with IPv6 addresses only leaves the search to the next one.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return fromDisplayText(entry.ip().toString());
        }
    }
    return "127.0.0.1";
}
