// SPDX-License-Identifier: MIT
#pragma once

#include "PacingClock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QAccessibleEvent;
class QObject;

// Tells assistive technologies of the texts that a text box is given at most once per interval:
// the text-changed events of a text replaced before its turn are left out, and the text showing at
// the turn is told as one change of the whole text, so that a flood of texts cannot drown a screen
// reader. The last text of a burst is always told, within an interval. A change the user makes is
// told at once, as it comes, after any text that waits. Every other event goes on as it is. What a
// screen reader gets by asking the text box is its own business: the text shown.
class TextChangeCoalescer {
public:
    static constexpr std::chrono::milliseconds interval{500};

    // shownText: the text box's text as an assistive technology reads it; givenText: whether the
    // text box is being given a text of the program's rather than changed by the user.
    TextChangeCoalescer(QObject* textBox, PacingClock& clock, std::function<QString()> shownText,
                        std::function<bool()> givenText, std::function<void(QAccessibleEvent*)> send);

    QObject* textBox() const { return m_textBox; }
    // Takes an event of the text box on its way to assistive technologies.
    void take(QAccessibleEvent* event);

private:
    void tellWaitingText();

    QObject* m_textBox;
    PacingClock& m_clock;
    std::function<QString()> m_shownText;
    std::function<bool()> m_givenText;
    std::function<void(QAccessibleEvent*)> m_send;
    // The length of the text as assistive technologies were last told it.
    qsizetype m_toldLength;
    bool m_waiting = false;
    bool m_wakeRequested = false;
    std::optional<std::chrono::milliseconds> m_lastTold;
};
