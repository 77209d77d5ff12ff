// SPDX-License-Identifier: MIT
#include "TStringStream.h"

// Leaves the position at 0, so a write overwrites the text.
TStringStream::TStringStream(const AnsiString& text)
    : TMemoryStream(text)
{
}
