// SPDX-License-Identifier: MIT
#include "BoxAnswerer.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

// An application-wide event filter notices each message box being shown and accepts it from a
// queued call, while answersBoxShownBy turns that into a wait: it runs an action, then spins a
// local event loop that the same queued call ends.
BoxAnswerer::BoxAnswerer()
{
    qApp->installEventFilter(this);
}

bool BoxAnswerer::answersBoxShownBy(const std::function<void()>& action, std::chrono::milliseconds limit)
{
    const int before = answered;
    QEventLoop untilAnswered;
    m_waiting = &untilAnswered;
    action();
    // An action that runs its box modally has it answered before action() returns; waiting then
    // would only run into the limit.
    if (answered == before) {
        QTimer giveUp; // a box that never came
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &untilAnswered, &QEventLoop::quit);
        giveUp.start(limit);
        untilAnswered.exec();
    }
    m_waiting = nullptr;
    return answered == before + 1;
}

bool BoxAnswerer::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box && event->type() == QEvent::Show) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        mostOpen = std::max(mostOpen, int(std::count_if(windows.begin(), windows.end(), [](const QWidget* window) {
                                return qobject_cast<const QMessageBox*>(window) && window->isVisible();
                            })));
        // Queued, so that the box has finished showing and its exec() loop, if it has one, is
        // running before accept() closes it.
        QMetaObject::invokeMethod(
            this,
            [this, box] {
                box->accept();
                ++answered;
                if (m_waiting)
                    m_waiting->quit();
            },
            Qt::QueuedConnection);
    }
    return false;
}
