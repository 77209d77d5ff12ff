// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The C library's own messages (strerror, gai_strerror) as text. They come in the character set of
// the user's locale, in the user's language where the C library has it: ISO-8859-1 or EUC-JP as
// well as UTF-8, while Qt 6 takes every 8-bit text of the system on Unix as UTF-8.
QString systemText(const char* message);

// The C library's message for the errno value error.
QString systemErrorText(int error);
