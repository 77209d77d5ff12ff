// SPDX-License-Identifier: MIT
#include "ReceiveFuzzTarget.h"

#include "TApplication.h"
#include "TestNetwork.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Inside the private network namespace that the campaign runs in, this stands for the machine's
// local address, which the window listens on from start-up.
const QHostAddress localAddress = TestNetwork::localAddress();
constexpr quint16 listeningPort = TestNetwork::listeningPort;
constexpr int deliveryTimeoutMs = 10000;

[[noreturn]] void fail(const char* what, const QByteArray& detail = {})
{
    std::fprintf(stderr, "receive fuzz target: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", detail.constData());
    std::abort();
}

// Lives for the whole process; the sanitizers see it as reachable, not leaked.
struct Receiver {
    TApplication application;
    QUdpSocket* sender = nullptr;
};
Receiver* receiver = nullptr;

} // namespace

void setUpReceiver()
{
    receiver = new Receiver;
    Application->Initialize();
    // Any failure on the receive path is a finding: it would have been shown to the user.
    Application->setExceptionDisplay([](const QString& message) { fail("failure shown", message.toLocal8Bit()); });
    Application->CreateForm(&Form1);
    Form1->show();
    QCoreApplication::processEvents();
    if (!Form1->IdUDPServer1->GetActive())
        fail("the window's server does not listen");
    const AnsiString address = Form1->IdUDPServer1->GetBinding()->GetIP();
    if (address != fromDisplayText(localAddress.toString()))
        fail("the window listens on another address (run inside tests/netns-run)", address);
    receiver->sender = new QUdpSocket(Form1);
}

void tearDownReceiver()
{
    delete receiver;
    receiver = nullptr;
}

void receiveOne(const QByteArray& payload)
{
    TStrings& lines = *Form1->Memo1->Lines;
    // One byte longer than the payload, so the handler's assignment always shows as a change.
    const AnsiString before = payload + 'x';
    lines.SetText(before);

    const qint64 written = receiver->sender->writeDatagram(payload, localAddress, listeningPort);
    if (written != payload.size())
        fail("cannot send", receiver->sender->errorString().toLocal8Bit());

    // The timer only wakes the wait below when nothing else does.
    const QDeadlineTimer deadline(deliveryTimeoutMs);
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.start(deliveryTimeoutMs);
    while (lines.GetText().size() == before.size() && lines.GetText() == before) {
        if (deadline.hasExpired())
            fail("the datagram was not delivered to the read handler");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (lines.GetText() != payload)
        fail("the text box does not hold the datagram's bytes");
    // The screen refresh that the assignment scheduled runs too, so the display path is covered.
    QCoreApplication::sendPostedEvents();
}
