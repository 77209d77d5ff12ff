// SPDX-License-Identifier: MIT
#pragma once

#include "TStream.h"

#include <QByteArray>

// A stream over bytes held in memory; constructing it on a QByteArray shares it, not copies it.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray bytes);

    qint64 Read(char* buffer, qint64 count) override;
    qint64 Write(const char* buffer, qint64 count) override;
    qint64 GetSize() const override { return m_bytes.size(); }
    qint64 GetPosition() const override { return m_position; }
    void SetPosition(qint64 position) override;
    qint64 CopyFrom(TStream& source, qint64 count) override;

    const QByteArray& bytes() const { return m_bytes; }

private:
    void growTo(qint64 size);

    QByteArray m_bytes;
    qint64 m_position = 0;
};
