// SPDX-License-Identifier: MIT
#pragma once

#include "AnsiString.h"

#include <QString>

// What a screen reader is given to speak for the bytes of a datagram: short, and honest about what
// arrived. Lines are spoken with a pause between them; a run of bytes that are not text, or of
// NULs, as a word; a text of white space only by what it holds; a word too long to hear by its
// start and its length; and a long text by its beginning and its length. Lengths are counted in
// what the user sees as characters (grapheme clusters).
class SpokenText {
public:
    // At most this many letters' time is spoken, up to the end of a word (about 12 s at the
    // voice's default rate). A digit of a number takes as long to hear as digitWeight letters; a
    // symbol (an emoji, a flag), spoken by its name, as symbolWeight.
    static constexpr qsizetype longest = 150;
    static constexpr qsizetype digitWeight = 6;
    static constexpr qsizetype symbolWeight = 15;
    // A word of more characters than this is spoken by its start, up to startOfLongWord letters'
    // time, and its length.
    static constexpr qsizetype longestWord = 30;
    static constexpr qsizetype startOfLongWord = 10;

    static QString of(const AnsiString& bytes);
};
