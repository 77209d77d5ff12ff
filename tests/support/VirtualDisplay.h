// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QProcess;

// Ties a child process to the test: it is ended when the test ends, even when the test is killed
// (say on a ctest timeout).
void endWithTest(QProcess& process);

// Starts a private Xvfb in server, on a display that it picks itself (so parallel tests never race
// for one), tied to the test. Returns the display's name, e.g. ":3", once it accepts clients, or
// an empty string when it did not come up within timeoutMs.
QString startVirtualDisplay(QProcess& server, const QString& screen, int timeoutMs);
