// SPDX-License-Identifier: MIT
#pragma once

#include "PacingClock.h"

#include <chrono>
#include <functional>
#include <optional>

// Says when to pass on the latest of the texts offered to it, at most once per interval: a text
// offered sooner waits for the interval's end and for a quiet spell without new texts, and is
// replaced by any text offered while it waits, so that only the latest is passed on and nothing
// queues up. The last text offered is always passed on, within an interval of the last offer.
// Texts that never stop coming are passed on all the same, one each longest wait. The texts
// themselves stay with the caller, which passes on its latest when called.
class AnnouncementPacer {
public:
    static constexpr std::chrono::milliseconds interval{1000};
    static constexpr std::chrono::milliseconds quietSpell{800};
    static constexpr std::chrono::milliseconds longestWait{5000};

    AnnouncementPacer(PacingClock& clock, std::function<void()> announce);

    // A new text is the latest.
    void offer();
    // The text offered last is not to be passed on any more.
    void withdraw();

private:
    void wakeWhenDue();
    void announceWaiting();

    PacingClock& m_clock;
    std::function<void()> m_announce;
    bool m_waiting = false;
    std::optional<std::chrono::milliseconds> m_lastAnnounced;
    std::chrono::milliseconds m_lastOffered{0};
    bool m_wakeRequested = false;
};
