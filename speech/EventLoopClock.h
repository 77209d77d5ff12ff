// SPDX-License-Identifier: MIT
#pragma once

#include "PacingClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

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
