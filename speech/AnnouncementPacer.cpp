// SPDX-License-Identifier: MIT
#include "AnnouncementPacer.h"

#include <algorithm>
#include <utility>

AnnouncementPacer::AnnouncementPacer(PacingClock& clock, std::function<void()> announce)
    : m_clock(clock)
    , m_announce(std::move(announce))
{
}

void AnnouncementPacer::offer()
{
    m_waiting = true;
    m_lastOffered = m_clock.now();
    if (m_wakeRequested)
        return;
    if (!m_lastAnnounced || m_lastOffered - *m_lastAnnounced >= interval) {
        announceWaiting();
        return;
    }
    wakeWhenDue();
}

void AnnouncementPacer::wakeWhenDue()
{
    // A text that waited is passed on once the texts have stopped coming for a while: a screen
    // reader that has fallen behind a burst drops what it gets while it catches up on the burst.
    // A stream that never pauses is still heard now and then.
    const std::chrono::milliseconds due = std::max(
        *m_lastAnnounced + interval, std::min(m_lastOffered + quietSpell, *m_lastAnnounced + longestWait));
    m_wakeRequested = true;
    m_clock.wakeAfter(due - m_clock.now(), [this] {
        m_wakeRequested = false;
        const std::chrono::milliseconds now = m_clock.now();
        if (m_waiting && now - m_lastOffered < quietSpell && now - *m_lastAnnounced < longestWait)
            wakeWhenDue();
        else
            announceWaiting();
    });
}

void AnnouncementPacer::withdraw()
{
    m_waiting = false;
}

void AnnouncementPacer::announceWaiting()
{
    if (!m_waiting)
        return;
    m_lastAnnounced = m_clock.now();
    m_waiting = false;
    m_announce();
}
