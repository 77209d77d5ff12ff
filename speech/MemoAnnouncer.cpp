// SPDX-License-Identifier: MIT
#include "MemoAnnouncer.h"

#include "SpokenNotification.h"
#include "TMemo.h"

using namespace Qt::StringLiterals;

MemoAnnouncer::MemoAnnouncer(TMemo* memo, std::function<bool()> screenReaderRunning, std::unique_ptr<PacingClock> clock)
    : QObject(memo)
    , m_memo(memo)
    , m_screenReaderRunning(std::move(screenReaderRunning))
    , m_notification(new SpokenNotification(memo->window()))
    , m_clock(std::move(clock))
    , m_pacer(*m_clock, [this](const QString& shown) { announce(shown); })
{
    connect(memo, &TMemo::heldTextShown, this, [this](const QString& shown) {
        if (m_screenReaderRunning())
            m_pacer.offer(shown);
    });
    // The user's own edit is not a text that arrived, and the text that did is gone.
    connect(memo, &TMemo::editedByUser, this, [this] { m_pacer.withdraw(); });
}

void MemoAnnouncer::announce(const QString& shown)
{
    if (m_memo->window()->isActiveWindow())
        m_notification->speak(spokenText(shown));
}

QString MemoAnnouncer::spokenText(const QString& shown)
{
    // Lines are spoken one after the other, as one line.
    QString spoken = shown.simplified();
    if (spoken.isEmpty())
        return u"blank"_s;
    if (spoken.size() > spokenLength) {
        qsizetype end = spokenLength;
        if (spoken.at(end - 1).isHighSurrogate())
            --end;
        // No word is cut where one ends late enough.
        qsizetype wordEnd = end;
        while (wordEnd > spokenLength / 2 && spoken.at(wordEnd) != u' ')
            --wordEnd;
        if (wordEnd > spokenLength / 2)
            end = wordEnd;
        spoken.truncate(end);
        qsizetype characters = 0;
        for (const QChar unit : shown)
            characters += unit.isLowSurrogate() ? 0 : 1;
        spoken += u"…, %1 characters in all"_s.arg(characters);
    }
    return spoken;
}
