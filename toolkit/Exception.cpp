// SPDX-License-Identifier: MIT
#include "Exception.h"

// Keeps the UTF-8 bytes that what() points into.
Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}
