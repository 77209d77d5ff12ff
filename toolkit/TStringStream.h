// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"
#include "TMemoryStream.h"

// A memory stream created on a text, whose bytes read back as text.
class TStringStream : public TMemoryStream {
public:
    explicit TStringStream(const AnsiString& text);

    AnsiString DataString() const { return bytes(); }
};
