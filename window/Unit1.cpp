// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "NetworkChanges.h"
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
    // And keeps listening on the local address as the machine's network changes (docs/decisions.md,
    // "Listening follows the local address"); without word of the changes it still listens.
    TApplication::guarded([this] {
        const auto* changes = new NetworkChanges(this);
        connect(changes, &NetworkChanges::settled, this,
                [this] { TApplication::guarded([this] { followLocalAddress(); }); });
    });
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

void TForm1::FormCrate(QObject*)
{
    const AnsiString localAddress = IdIPWatch1->LocalIP();
    IdUDPServer1->GetBinding()->SetIP(localAddress);
    IdUDPServer1->GetBinding()->SetPort(9000);
    IdUDPServer1->SetActive(true);
}

void TForm1::followLocalAddress()
{
    // Moves only when the address changed. A move that failed (the port taken there) is not tried
    // again until the address changes once more, so that a failure is shown once.
    if (IdIPWatch1->LocalIP() == IdUDPServer1->GetBinding()->GetIP())
        return;
    IdUDPServer1->SetActive(false);
    FormCrate(this);
}
