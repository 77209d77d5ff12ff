// SPDX-License-Identifier: MIT
#include "StrToInt.h"

#include "Exception.h"

#include <charconv>
#include <limits>

using namespace Qt::StringLiterals;

// Parses the bytes in place with std::from_chars, which ignores the locale, and turns each way of
// failing into an Exception.
int StrToInt(const AnsiString& text)
{
    const char* first = text.constData();
    const char* last = first + text.size();
    // from_chars takes '-' but not '+'; a leading '+' is a sign we accept.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;

    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // Tested first, so a number too large is reported as such even with other characters after it.
    if (error == std::errc::result_out_of_range)
        throw Exception(u"'%1' is out of the integer range %2 to %3"_s.arg(toDisplayText(text))
                            .arg(std::numeric_limits<int>::min())
                            .arg(std::numeric_limits<int>::max()));
    // Parsing stops at the first non-digit, so 12x yields 12 with end short of last.
    if (error != std::errc() || end != last || text.isEmpty())
        throw Exception(u"'%1' is not a valid integer"_s.arg(toDisplayText(text)));
    return value;
}
