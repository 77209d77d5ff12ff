// SPDX-License-Identifier: MIT
#pragma once

#include "CollectedFailures.h"

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QUdpSocket>

#include <memory>

class TForm1;

// The main window as the tests drive it, with the failures it would show collected in `shown` and a
// socket to receive what it sends. The window is made by open(), so that a test can first set up
// what the window meets at start-up.
class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // Makes the window and shows it; whether it became the active window.
    [[nodiscard]] bool open();
    // Binds the receiver to a free port of address; whether it could (Qt's reason as a warning).
    [[nodiscard]] bool listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    QByteArray nextDatagram();

    QStringList shown;
    QUdpSocket receiver;
    std::unique_ptr<TForm1> form;

private:
    CollectedFailures m_collecting{shown};
};
