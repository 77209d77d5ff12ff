// SPDX-License-Identifier: MIT
#include "EventLoopClock.h"

EventLoopClock::EventLoopClock()
{
    m_elapsed.start();
    m_timer.setSingleShot(true);
    // Precise: a coarse timer may come up to 5% early, and the pacer would then wait again.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_wake)
            std::exchange(m_wake, nullptr)();
    });
}

std::chrono::milliseconds EventLoopClock::now() const
{
    return std::chrono::milliseconds(m_elapsed.elapsed());
}

void EventLoopClock::wakeAfter(std::chrono::milliseconds delay, std::function<void()> wake)
{
    m_wake = std::move(wake);
    m_timer.start(delay);
}
