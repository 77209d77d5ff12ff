// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// The receive path under test: the real window, listening on the local address at port 9000,
// fed one datagram at a time. Every mismatch or failure aborts the process with a message.
void setUpReceiver();
// Sends payload to the window and returns once the read handler has put it into the text box.
void receiveOne(const QByteArray& payload);
// Closes the window and ends the application, as the program's exit does.
void tearDownReceiver();
