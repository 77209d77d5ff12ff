// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

// An accessible notification that a screen reader speaks as it is shown: its name is the text
// spoken. It has no size and draws nothing, takes no focus, no key and no mouse, so the window looks
// and works the same, and Tab never reaches it.
class SpokenNotification : public QWidget {
    Q_OBJECT

public:
    explicit SpokenNotification(QWidget* parent);

    void speak(const QString& text);
};
