// SPDX-License-Identifier: MIT
#include "MemoAnnouncer.h"

#include "SpokenNotification.h"
#include "SpokenText.h"
#include "TMemo.h"
#include "TextChangeFilter.h"

#include <QEvent>

using namespace Qt::StringLiterals;

// Passes each text shown to the pacer, which calls announce() at once or later. A text that comes
// while the window is inactive is only counted and kept as the last missed; activating the window
// turns these into one summary, offered the same way. announce() checks the window again, as it
// may have been left during the wait.
MemoAnnouncer::MemoAnnouncer(TMemo* memo, std::function<bool()> screenReaderRunning, std::unique_ptr<PacingClock> clock)
    : QObject(memo)
    , m_memo(memo)
    , m_screenReaderRunning(std::move(screenReaderRunning))
    , m_notification(new SpokenNotification(memo->window(), notificationName.toString()))
    , m_clock(std::move(clock))
    , m_pacer(*m_clock, [this] { announce(); })
{
    new TextChangeFilter(memo);
    connect(memo, &TMemo::heldTextShown, this, [this] { textShown(); });
    // The user's own edit is not a text that arrived, and the text that did is gone.
    connect(memo, &TMemo::editedByUser, this, [this] { m_pacer.withdraw(); });
    memo->window()->installEventFilter(this);
}

void MemoAnnouncer::textShown()
{
    if (!m_screenReaderRunning())
        return;
    const AnsiString shown = m_memo->heldText();
    if (!m_memo->window()->isActiveWindow()) {
        ++m_missed;
        m_lastMissed = shown;
        return;
    }
    // Set before the offer, which may call announce() before it returns.
    m_waiting = SpokenText::of(shown);
    m_pacer.offer();
}

bool MemoAnnouncer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && m_missed > 0 && m_screenReaderRunning()) {
        m_waiting = missedText(std::exchange(m_missed, 0), std::exchange(m_lastMissed, AnsiString()));
        m_pacer.offer();
    }
    return QObject::eventFilter(watched, event);
}

void MemoAnnouncer::announce()
{
    if (m_memo->window()->isActiveWindow()) {
        m_notification->speak(m_waiting);
        return;
    }
    // The window was left while the text waited: it is told with what arrives meanwhile.
    ++m_missed;
    // The waiting text counts as one: if two more came since, the count is now 3. The memo's text
    // is taken because it may be newer than m_waiting.
    m_lastMissed = m_memo->heldText();
}

QString MemoAnnouncer::missedText(qsizetype count, const AnsiString& last)
{
    if (count == 1)
        return u"1 datagram arrived meanwhile: %1"_s.arg(SpokenText::of(last));
    // The text goes in last, so that a "%1" inside it is not filled in.
    return u"%1 datagrams arrived meanwhile, the last: %2"_s.arg(count).arg(SpokenText::of(last));
}
