// SPDX-License-Identifier: MIT
#pragma once

#include <QMessageBox>

// The message box that shows a failure. Whatever the message holds (hundreds of lines, a run of
// thousands of characters with no space), the box fits the free area of its screen with OK on it:
// the text is wrapped to the box's width, anywhere when a word is wider, and what would not fit
// is cut, with the whole message, as it is, under "Show Details...", where it scrolls. The text
// can be selected, and Ctrl+C copies it.
class FailureBox : public QMessageBox {
    Q_OBJECT

public:
    FailureBox(const QString& caption, const QString& message, QWidget* parent);
};
