// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// While it lives, the failures the application would show in message boxes are appended to a
// list instead, so that tests can check them.
class CollectedFailures {
public:
    explicit CollectedFailures(QStringList& messages);
    ~CollectedFailures();

    CollectedFailures(const CollectedFailures&) = delete;
    CollectedFailures& operator=(const CollectedFailures&) = delete;
};
