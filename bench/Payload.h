// SPDX-License-Identifier: MIT
#pragma once

#include <cstring>
#include <string>

namespace bench {

// The shapes of text that a datagram may carry, from the cheapest to lay out to the dearest:
// short lines, words that wrap, and one unbroken run of characters.
enum class Shape { Lines, Words, Run };

inline Shape shapeFromName(const char* name)
{
    if (std::strcmp(name, "lines") == 0)
        return Shape::Lines;
    if (std::strcmp(name, "words") == 0)
        return Shape::Words;
    return Shape::Run;
}

inline std::string payload(Shape shape, std::size_t size)
{
    static const char words[] = "the quick brown fox jumps over a lazy dog while datagrams keep arriving ";
    static const char lines[] = "line of a log\r\n";
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        switch (shape) {
        case Shape::Lines:
            text += lines;
            break;
        case Shape::Words:
            text += words;
            break;
        case Shape::Run:
            text.append(size - text.size(), 'x');
            break;
        }
    }
    text.resize(size);
    return text;
}

} // namespace bench
