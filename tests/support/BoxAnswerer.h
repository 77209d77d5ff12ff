// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class QEventLoop;

// Presses OK in each message box as soon as it is shown, as a user would, and counts the boxes
// open at that moment. It watches every object of the application while it lives.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer();

    // Runs action, then waits until one more box has been answered or limit has passed; whether
    // exactly one more was.
    bool answersBoxShownBy(const std::function<void()>& action,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));

    int mostOpen = 0;
    int answered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEventLoop* m_waiting = nullptr;
};
