// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The program's text (what the fields, the text box and a datagram hold, host names and
// addresses) is 8-bit: bytes in the system's code page, which on Linux is UTF-8. It becomes a
// QString, and a QString becomes it, only through these two functions. The other conversions are
// of text that is not the program's: meta-object names (Latin-1), the stored layout's JSON
// (UTF-8), a host name's form for the resolver (QUrl::toAce), and messages (the C library's, an
// exception's what(), what goes to stderr).
using AnsiString = QByteArray;

inline QString toDisplayText(const AnsiString& text)
{
    return QString::fromLocal8Bit(text);
}

inline AnsiString fromDisplayText(const QString& text)
{
    return text.toLocal8Bit();
}
