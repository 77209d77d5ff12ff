// SPDX-License-Identifier: MIT
#pragma once

#include "EventLoopClock.h"
#include "TextChangeCoalescer.h"

#include <QAccessible>
#include <QObject>

#include <optional>

class TMemo;

// Puts a memo's events to assistive technologies through a TextChangeCoalescer while an
// assistive technology listens (the accessibility bridge is active). Without one, Qt's path of
// accessibility events is left as it is.
class TextChangeFilter : public QObject, private QAccessible::ActivationObserver {
    Q_OBJECT

public:
    explicit TextChangeFilter(TMemo* memo);
    ~TextChangeFilter() override;

private:
    void accessibilityActiveChanged(bool active) override;
    void listen();
    void stopListening();

    static void filter(QAccessibleEvent* event);
    static void forward(QAccessibleEvent* event);

    TMemo* m_memo;
    std::optional<EventLoopClock> m_clock;
    std::optional<TextChangeCoalescer> m_coalescer;
};
