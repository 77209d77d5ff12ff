// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

class TMemo;

// The lines of a memo, read and replaced as one text; line breaks in the text start new lines.
class TStrings {
public:
    explicit TStrings(TMemo& memo);

    AnsiString GetText() const;
    void SetText(const AnsiString& text);

private:
    TMemo& m_memo;
};
