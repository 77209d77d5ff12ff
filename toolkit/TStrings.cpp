// SPDX-License-Identifier: MIT
#include "TStrings.h"

#include "TMemo.h"

// Holds no text itself: both calls go to the memo, which must outlive this object.
TStrings::TStrings(TMemo& memo)
    : m_memo(memo)
{
}

AnsiString TStrings::GetText() const
{
    return m_memo.heldText();
}

void TStrings::SetText(const AnsiString& text)
{
    m_memo.holdText(text);
}
