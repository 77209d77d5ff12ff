// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "MemoAnnouncer.h"
#include "StrToInt.h"
#include "TStringStream.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(QObject* owner)
    : TForm(owner)
{
    loadLayout();
    new MemoAnnouncer(Memo1);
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
    // The stored layout runs this once the window is built; nothing else starts the listening.
    IdUDPServer1->SetActive(true);
}
