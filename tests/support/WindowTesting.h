// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QUdpSocket>

#include <memory>

class QWidget;
class TForm1;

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

// Whether the socket has a datagram to read, waiting for one up to 5 s.
bool datagramArrives(QUdpSocket& receiver);
// The payload of the next datagram the socket receives, or "<nothing arrived>" after 5 s.
QByteArray nextDatagram(QUdpSocket& receiver);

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
