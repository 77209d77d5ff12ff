// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>

// The time and the one wake-up call that AnnouncementPacer needs, so that a test can drive it with
// a clock of its own.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual std::chrono::milliseconds now() const = 0;
    // Calls wake once, delay from now.
    virtual void wakeAfter(std::chrono::milliseconds delay, std::function<void()> wake) = 0;
};
