// SPDX-License-Identifier: MIT
#include "AnnouncementPacer.h"

#include <utility>

// Passes on the newest offered text, at once or after a single wake-up when the last announcement
// is less than interval old. Later offers replace the waiting text, and a withdrawal leaves the
// wake-up nothing to announce.
AnnouncementPacer::AnnouncementPacer(PacingClock& clock, std::function<void(const QString&)> announce)
    : m_clock(clock)
    , m_announce(std::move(announce))
{
}

void AnnouncementPacer::offer(const QString& text)
{
    m_waiting = text;
    if (m_wakeRequested)
        return;
    const std::chrono::milliseconds now = m_clock.now();
    if (!m_lastAnnounced || now - *m_lastAnnounced >= interval) {
        announceWaiting();
        return;
    }
    m_wakeRequested = true;
    m_clock.wakeAfter(*m_lastAnnounced + interval - now, [this] {
        m_wakeRequested = false;
        announceWaiting();
    });
}

void AnnouncementPacer::withdraw()
{
    m_waiting.reset();
}

void AnnouncementPacer::announceWaiting()
{
    if (!m_waiting)
        return;
    // Set before the callback runs, so a text offered from inside it is paced too.
    m_lastAnnounced = m_clock.now();
    m_announce(*std::exchange(m_waiting, std::nullopt));
}
