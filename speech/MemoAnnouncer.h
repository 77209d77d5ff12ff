// SPDX-License-Identifier: MIT
#pragma once

#include "AnnouncementPacer.h"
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
// wherever the focus is: at most once a second, each time the text showing then, by its beginning.
// Without a screen reader it does nothing.
class MemoAnnouncer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype spokenLength = 200;

    explicit MemoAnnouncer(TMemo* memo, std::function<bool()> screenReaderRunning = &QAccessible::isActive,
                           std::unique_ptr<PacingClock> clock = std::make_unique<EventLoopClock>());

    SpokenNotification* notification() const { return m_notification; }

    // What is spoken for a shown text: its beginning, on one line.
    static QString spokenText(const QString& shown);

private:
    void announce(const QString& shown);

    TMemo* m_memo;
    std::function<bool()> m_screenReaderRunning;
    SpokenNotification* m_notification;
    std::unique_ptr<PacingClock> m_clock;
    AnnouncementPacer m_pacer;
};
