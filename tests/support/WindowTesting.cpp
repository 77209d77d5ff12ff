// SPDX-License-Identifier: MIT
#include "WindowTesting.h"

#include "TApplication.h"
#include "Unit1.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>

// Redirects the application's exception messages into a caller's list, and gives tests typed text,
// UDP datagrams and a window fixture. The redirection keeps a reference to the list, so the list
// must outlive the object.
CollectedFailures::CollectedFailures(QStringList& messages)
{
    messages.clear();
    Application->setExceptionDisplay([&messages](const QString& message) { messages.append(message); });
}

CollectedFailures::~CollectedFailures()
{
    // Clears the display instead of restoring an earlier one, so two collectors cannot be nested.
    Application->setExceptionDisplay({});
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

bool datagramArrives(QUdpSocket& receiver)
{
    // Pending data is checked first, as a datagram that is already queued may bring no further
    // readyRead and the wait would run out.
    return receiver.hasPendingDatagrams() || QSignalSpy(&receiver, &QUdpSocket::readyRead).wait(5000);
}

QByteArray nextDatagram(QUdpSocket& receiver)
{
    if (!datagramArrives(receiver))
        return "<nothing arrived>";
    return receiver.receiveDatagram().data();
}

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture()
{
    // While failures are still collected: nothing the window shows on its way out is lost.
    form.reset();
}

bool WindowFixture::open()
{
    form = std::make_unique<TForm1>(nullptr);
    form->show();
    return QTest::qWaitForWindowActive(form.get());
}

bool WindowFixture::listen(const QHostAddress& address)
{
    // Port 0 lets the system pick a free port, which receiver.localPort() then tells.
    if (receiver.bind(address, 0))
        return true;
    qWarning("cannot receive on %s: %s", qPrintable(address.toString()), qPrintable(receiver.errorString()));
    return false;
}

QByteArray WindowFixture::nextDatagram()
{
    return ::nextDatagram(receiver);
}
