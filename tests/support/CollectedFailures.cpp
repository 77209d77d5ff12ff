// SPDX-License-Identifier: MIT
#include "CollectedFailures.h"

#include "TApplication.h"

// Swaps the application's exception display for one that appends to the caller's list, which must
// outlive this object.
CollectedFailures::CollectedFailures(QStringList& messages)
{
    messages.clear();
    Application->setExceptionDisplay([&messages](const QString& message) { messages.append(message); });
}

CollectedFailures::~CollectedFailures()
{
    Application->setExceptionDisplay({});
}
