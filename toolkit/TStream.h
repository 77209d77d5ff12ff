// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// A sequence of bytes with a position, as the program's handlers see a datagram.
// ReadBuffer, WriteBuffer and CopyFrom raise an Exception where they move fewer bytes than asked.
class TStream {
public:
    virtual ~TStream() = default;

    // Each returns the number of bytes actually moved, which may be fewer than asked.
    virtual qint64 Read(char* buffer, qint64 count) = 0;
    virtual qint64 Write(const char* buffer, qint64 count) = 0;
    virtual qint64 GetSize() const = 0;
    virtual qint64 GetPosition() const = 0;
    virtual void SetPosition(qint64 position) = 0;

    void ReadBuffer(char* buffer, qint64 count);
    void WriteBuffer(const char* buffer, qint64 count);

    // Copies count bytes from source's current position into this stream at its position.
    virtual qint64 CopyFrom(TStream& source, qint64 count);
};
