// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

// Converts an optionally signed run of decimal digits within int range; anything else,
// the empty text and surrounding spaces included, raises an Exception that quotes the text.
int StrToInt(const AnsiString& text);
