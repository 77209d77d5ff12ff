// SPDX-License-Identifier: MIT
#include "TStream.h"

#include "Exception.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

// Turns the short counts that Read and Write report into exceptions, and builds a chunked copy on
// those checked calls. Nothing moved before a failure is undone.
void TStream::ReadBuffer(char* buffer, qint64 count)
{
    const qint64 read = Read(buffer, count);
    if (read != count)
        throw Exception(u"Stream read error: %1 of %2 bytes available"_s.arg(read).arg(count));
}

void TStream::WriteBuffer(const char* buffer, qint64 count)
{
    const qint64 written = Write(buffer, count);
    if (written != count)
        throw Exception(u"Stream write error: %1 of %2 bytes written"_s.arg(written).arg(count));
}

qint64 TStream::CopyFrom(TStream& source, qint64 count)
{
    if (count < 0)
        throw Exception(u"Stream copy of a negative count (%1)"_s.arg(count));
    std::array<char, std::size_t{64} * 1024> chunk;
    for (qint64 left = count; left > 0;) {
        // Copying 150000 bytes takes steps of 65536, 65536 and 18928; a count of 0 takes none and
        // touches neither stream.
        const qint64 step = std::min<qint64>(left, chunk.size());
        source.ReadBuffer(chunk.data(), step);
        WriteBuffer(chunk.data(), step);
        left -= step;
    }
    return count;
}
