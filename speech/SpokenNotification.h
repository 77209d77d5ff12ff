// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QLabel;

// An accessible notification that a screen reader speaks as it is shown: a short fixed name, and a
// label child that holds the text, which a screen reader speaks, brailles and keeps in its list of
// notifications. Neither has a size or draws anything, takes focus, a key or the mouse, so the
// window looks and works the same, and neither Tab nor a screen reader's review reaches them.
class SpokenNotification : public QWidget {
    Q_OBJECT

public:
    SpokenNotification(QWidget* parent, const QString& name);

    void speak(const QString& text);
    QString text() const;

private:
    QLabel* m_label;
};
