// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "StrToInt.h"
#include "TApplication.h"
#include "TStringStream.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QObject* owner)
    : TForm(owner)
{
    loadLayout();
    speakArrivingTexts();
    // The stored layout wires no window-level event, so the window starts its own listening, once
    // its components exist (docs/decisions.md, "Listening starts with the window"). A failure is
    // shown and the window still opens and sends.
    TApplication::guarded([this] { FormCrate(this); });
}

// The stored layout keeps to the window's components; the text box's speaking is the window's own
// step, so that a screen reader hears each datagram as it arrives (docs/decisions.md).
void TForm1::speakArrivingTexts()
{
    m_memoAnnouncer = new MemoAnnouncer(Memo1);
}

void TForm1::Button1Click(QObject*)
{
    IdUDPClient1->SetActive(false);
    IdUDPClient1->SetHost(Edit1->GetText());
    IdUDPClient1->SetPort(StrToInt(Edit2->GetText()));
    IdUDPClient1->SetActive(true);
    IdUDPClient1->Send(Edit3->GetText());
}

void TForm1::IdUDPServer1UDPRead(QObject*, TStream* AData, TIdSocketHandle*)
{
    TStringStream stream("");
    stream.CopyFrom(*AData, AData->GetSize());
    Memo1->Lines->SetText(stream.DataString());
}

// FIXME: binds to the local address of the moment; when the machine's address changes later (a
// new lease, a network coming up after start), the window keeps listening on the old one.
void TForm1::FormCrate(QObject*)
{
    const AnsiString localAddress = IdIPWatch1->LocalIP();
    IdUDPServer1->GetBinding()->SetIP(localAddress);
    IdUDPServer1->GetBinding()->SetPort(9000);
    IdUDPServer1->SetActive(true);
}
