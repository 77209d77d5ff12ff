// SPDX-License-Identifier: MIT
#include "ReceiveFuzzTarget.h"

#include <cstddef>
#include <cstdint>

// Sets the window up once for the process; each fuzz input then goes through it as one datagram.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpReceiver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    receiveOne(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
