// SPDX-License-Identifier: MIT
#pragma once

#include "PacingClock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Passes on the texts offered to it, at most one per interval: a text offered sooner waits for the
// interval's end and for a quiet spell without new texts, and is replaced by any text offered while
// it waits, so that only the latest is passed on and nothing queues up. The last text offered is
// always passed on, within an interval of the last offer. Texts that never stop coming are passed
// on all the same, one each longest wait.
class AnnouncementPacer {
public:
    static constexpr std::chrono::milliseconds interval{1000};
    static constexpr std::chrono::milliseconds quietSpell{800};
    static constexpr std::chrono::milliseconds longestWait{5000};

    AnnouncementPacer(PacingClock& clock, std::function<void(const QString&)> announce);

    void offer(const QString& text);
    // The text offered last is not to be passed on any more.
    void withdraw();

private:
    void wakeWhenDue();
    void announceWaiting();

    PacingClock& m_clock;
    std::function<void(const QString&)> m_announce;
    std::optional<QString> m_waiting;
    std::optional<std::chrono::milliseconds> m_lastAnnounced;
    std::chrono::milliseconds m_lastOffered{0};
    bool m_wakeRequested = false;
};
