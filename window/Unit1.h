// SPDX-License-Identifier: MIT
#pragma once

#include "MemoAnnouncer.h"
#include "TButton.h"
#include "TEdit.h"
#include "TForm.h"
#include "TIdIPWatch.h"
#include "TIdSocketHandle.h"
#include "TIdUDPClient.h"
#include "TIdUDPServer.h"
#include "TMemo.h"
#include "TStream.h"

// The program's one window. Its components come from the stored layout TForm1.json; the fields
// below are filled by name when the layout is loaded, and the layout wires events to the
// handlers by name.
class TForm1 : public TForm {
    Q_OBJECT
    Q_PROPERTY(TIdUDPServer* IdUDPServer1 MEMBER IdUDPServer1)
    Q_PROPERTY(TIdUDPClient* IdUDPClient1 MEMBER IdUDPClient1)
    Q_PROPERTY(TEdit* Edit1 MEMBER Edit1)
    Q_PROPERTY(TEdit* Edit2 MEMBER Edit2)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)
    Q_PROPERTY(TIdIPWatch* IdIPWatch1 MEMBER IdIPWatch1)
    Q_PROPERTY(TEdit* Edit3 MEMBER Edit3)

public:
    Q_INVOKABLE explicit TForm1(QObject* owner);

    TIdUDPServer* IdUDPServer1 = nullptr;
    TIdUDPClient* IdUDPClient1 = nullptr;
    TEdit* Edit1 = nullptr;
    TEdit* Edit2 = nullptr;
    TButton* Button1 = nullptr;
    TMemo* Memo1 = nullptr;
    TIdIPWatch* IdIPWatch1 = nullptr;
    TEdit* Edit3 = nullptr;

    Q_INVOKABLE void Button1Click(QObject* Sender);
    Q_INVOKABLE void IdUDPServer1UDPRead(QObject* Sender, TStream* AData, TIdSocketHandle* ABinding);
    Q_INVOKABLE void FormCrate(QObject* Sender);

private:
    void speakArrivingTexts();

    MemoAnnouncer* m_memoAnnouncer = nullptr;
};

extern TForm1* Form1;
