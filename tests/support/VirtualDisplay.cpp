// SPDX-License-Identifier: MIT
#include "VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

using namespace Qt::StringLiterals;

// Starts an X server that dies with the test and learns its display number from the server's own
// output.
void endWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

QString startVirtualDisplay(QProcess& server, const QString& screen, int timeoutMs)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTest(server);
    // With -displayfd the server prints the display number once it accepts clients.
    server.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, screen});
    // One deadline spans all the reads, as the line may arrive in pieces and counts only once its
    // newline is there.
    const QDeadlineTimer deadline(timeoutMs);
    while (!server.canReadLine()) {
        if (!server.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    // A line of 99 becomes the display name :99.
    return u":"_s + QString::fromLatin1(server.readLine()).trimmed();
}
