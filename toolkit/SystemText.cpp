// SPDX-License-Identifier: MIT
#include "SystemText.h"

#include <QByteArray>

#include <cstring>

#include <iconv.h>
#include <langinfo.h>

QString systemText(const char* message)
{
    const char* const characterSet = nl_langinfo(CODESET);
    if (std::strcmp(characterSet, "UTF-8") == 0)
        return QString::fromUtf8(message);
    // iconv, not QStringDecoder: Debian's Qt 6.4 decodes no character set beyond UTF-8, UTF-16,
    // UTF-32 and Latin-1 by name, and a locale may use any that the C library knows.
    const iconv_t converter = iconv_open("UTF-8", characterSet);
    // iconv_open's one failure value is (iconv_t) -1, so the cast cannot be avoided.
    if (converter == iconv_t(-1)) // NOLINT(performance-no-int-to-ptr)
        return QString::fromUtf8(message);
    QByteArray input(message);
    // No character takes more than 4 bytes of UTF-8, or fewer than one byte of the input.
    QByteArray output(input.size() * 4, Qt::Uninitialized);
    char* in = input.data();
    std::size_t inLeft = std::size_t(input.size());
    char* out = output.data();
    std::size_t outLeft = std::size_t(output.size());
    const std::size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (converted == std::size_t(-1))
        return QString::fromUtf8(message);
    return QString::fromUtf8(output.constData(), output.size() - qsizetype(outLeft));
}

QString systemErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r: it returns the message, in buffer or in the C library's own storage.
    return systemText(strerror_r(error, buffer, sizeof buffer));
}
