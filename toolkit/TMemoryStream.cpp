// SPDX-License-Identifier: MIT
#include "TMemoryStream.h"

#include "Exception.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

TMemoryStream::TMemoryStream(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

qint64 TMemoryStream::Read(char* buffer, qint64 count)
{
    // Past the end there is nothing to read, and no pointer into the buffer to form.
    const qint64 available = std::clamp<qint64>(m_bytes.size() - m_position, 0, count);
    if (available == 0)
        return 0;
    std::memcpy(buffer, m_bytes.constData() + m_position, size_t(available));
    m_position += available;
    return available;
}

qint64 TMemoryStream::Write(const char* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 end = m_position + count;
    growTo(end);
    std::memcpy(m_bytes.data() + m_position, buffer, size_t(count));
    m_position = end;
    return count;
}

void TMemoryStream::growTo(qint64 size)
{
    // A write after a seek past the end leaves a gap, which reads as zeros.
    if (size > m_bytes.size())
        m_bytes.resize(size, '\0');
}

void TMemoryStream::SetPosition(qint64 position)
{
    if (position < 0)
        throw Exception(u"Stream position %1 is negative"_s.arg(position));
    m_position = position;
}

qint64 TMemoryStream::CopyFrom(TStream& source, qint64 count)
{
    if (count < 0)
        throw Exception(u"Stream copy of a negative count (%1)"_s.arg(count));
    // Read straight into our own buffer: a datagram is copied once, not twice.
    const qint64 sizeBefore = m_bytes.size();
    const qint64 end = m_position + count;
    growTo(end);
    const qint64 read = source.Read(m_bytes.data() + m_position, count);
    if (read != count) {
        m_bytes.resize(std::max(sizeBefore, m_position + read));
        throw Exception(u"Stream read error: %1 of %2 bytes available"_s.arg(read).arg(count));
    }
    m_position = end;
    return count;
}
