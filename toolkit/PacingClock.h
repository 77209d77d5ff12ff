// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QTimer>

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

// The monotonic clock, and a single-shot timer of the event loop.
class EventLoopClock : public PacingClock {
public:
    EventLoopClock();
    std::chrono::milliseconds now() const override;
    void wakeAfter(std::chrono::milliseconds delay, std::function<void()> wake) override;

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
    std::function<void()> m_wake;
};
