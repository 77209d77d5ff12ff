// SPDX-License-Identifier: MIT
#include "TextChangeCoalescer.h"

#include <QAccessible>

// Splits text changes by who made them: while m_givenText() holds, take() marks a text as waiting,
// and tellWaitingText() reads whatever is shown when it runs; a user's change is forwarded unless
// a text waits. Both paths keep m_toldLength in step with what was sent, because the next
// whole-text update must say how much it replaces. The wake captures this, so it must not run once
// the object is gone.
TextChangeCoalescer::TextChangeCoalescer(QObject* textBox, PacingClock& clock, std::function<QString()> shownText,
                                         std::function<bool()> givenText, std::function<void(QAccessibleEvent*)> send)
    : m_textBox(textBox)
    , m_clock(clock)
    , m_shownText(std::move(shownText))
    , m_givenText(std::move(givenText))
    , m_send(std::move(send))
    , m_toldLength(m_shownText().size())
{
}

void TextChangeCoalescer::take(QAccessibleEvent* event)
{
    const QAccessible::Event type = event->type();
    if (type != QAccessible::TextInserted && type != QAccessible::TextRemoved && type != QAccessible::TextUpdated) {
        m_send(event);
        return;
    }
    if (m_givenText()) {
        m_waiting = true;
        // The wake already requested reads the text when it runs, so it covers this change too.
        if (m_wakeRequested)
            return;
        const std::chrono::milliseconds now = m_clock.now();
        if (!m_lastTold || now - *m_lastTold >= interval) {
            tellWaitingText();
            return;
        }
        m_wakeRequested = true;
        // Last told at 1000 ms and now 1200: the wake is due in 300 ms, at 1500.
        m_clock.wakeAfter(*m_lastTold + interval - now, [this] {
            m_wakeRequested = false;
            tellWaitingText();
        });
        return;
    }
    if (m_waiting) {
        // The text shown holds the user's change already: told whole, it is told with it.
        tellWaitingText();
        return;
    }
    if (type == QAccessible::TextInserted)
        m_toldLength += static_cast<QAccessibleTextInsertEvent*>(event)->textInserted().size();
    else if (type == QAccessible::TextRemoved)
        m_toldLength -= static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved().size();
    else
        m_toldLength += static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted().size()
            - static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved().size();
    m_send(event);
}

void TextChangeCoalescer::tellWaitingText()
{
    // A user's change may have told the text before the wake came.
    if (!m_waiting)
        return;
    m_waiting = false;
    m_lastTold = m_clock.now();
    const QString shown = m_shownText();
    // As the text box itself tells a change: the text removed by its length alone.
    QAccessibleTextUpdateEvent update(m_textBox, 0, QString(m_toldLength, u' '), shown);
    // Only now, as the update needed the old length: 5 told and "abc" shown removes 5, inserts 3
    // and keeps 3.
    m_toldLength = shown.size();
    m_send(&update);
}
