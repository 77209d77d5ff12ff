// SPDX-License-Identifier: MIT
#pragma once

#include "AnnouncementPacer.h"
#include "AnsiString.h"
#include "EventLoopClock.h"
#include "PacingClock.h"

#include <QAccessible>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SpokenNotification;
class TMemo;

// Has a running screen reader speak each new text that a memo shows, while its window is active,
// wherever the focus is: at most once a second, each time the text showing then (SpokenText).
// What arrives while another window (or a message box) is active is told once, when the window is
// active again: how many texts arrived, and the last. The memo's own text-changed events reach
// the screen reader a few times a second at most (TextChangeFilter). Without a screen reader it
// does nothing.
class MemoAnnouncer : public QObject {
    Q_OBJECT

public:
    // The notification's name, spoken before each text.
    static constexpr QStringView notificationName = u"Datagram";

    explicit MemoAnnouncer(TMemo* memo, std::function<bool()> screenReaderRunning = &QAccessible::isActive,
                           std::unique_ptr<PacingClock> clock = std::make_unique<EventLoopClock>());

    SpokenNotification* notification() const { return m_notification; }

    // What is told when the window is active again after texts arrived while it was not.
    static QString missedText(qsizetype count, const AnsiString& last);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textShown();
    void announce();

    TMemo* m_memo;
    std::function<bool()> m_screenReaderRunning;
    SpokenNotification* m_notification;
    std::unique_ptr<PacingClock> m_clock;
    AnnouncementPacer m_pacer;
    // What the pacer passes on next.
    QString m_waiting;
    // The texts that arrived while the window was not active.
    qsizetype m_missed = 0;
    AnsiString m_lastMissed;
};
