// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The program's text is 8-bit: bytes in the system's code page, which on Linux is UTF-8.
// Bytes become a QString only where a widget shows them, through these two functions.
using AnsiString = QByteArray;

inline QString toDisplayText(const AnsiString& text)
{
    return QString::fromLocal8Bit(text);
}

inline AnsiString fromDisplayText(const QString& text)
{
    return text.toLocal8Bit();
}
