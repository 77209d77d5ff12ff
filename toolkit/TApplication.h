// SPDX-License-Identifier: MIT
#pragma once

#include "Exception.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QApplication;
class QSocketNotifier;
class QWidget;

// Stands in for the platform's application object: it owns the Qt application and every form,
// runs the event loop, and shows failures one message box at a time. When the session ends
// (SIGTERM, SIGINT or SIGHUP), the event loop ends as when the main form is closed, message box
// or not. The program's start-up makes the one instance, reached through Application, and tears
// it down after the entry returns: Qt's application cannot outlive main().
class TApplication final : public QObject {
    Q_OBJECT

public:
    using ExceptionDisplay = std::function<void(const QString& message)>;

    TApplication();
    ~TApplication() override;

    // Brings up the Qt application, and from then on takes the session's ending signals; the
    // program's command line is deliberately not passed on.
    void Initialize();

    // Constructs a form owned by the application and stores it in reference; the first one
    // becomes the main form. A constructor that throws leaves reference untouched.
    template <class Form>
    void CreateForm(Form** reference)
    {
        auto* form = new Form(this);
        adoptForm(form);
        *reference = form;
    }

    // Shows the main form and runs the event loop until the main form is closed.
    void Run();

    // Shows the message at once, or after the box that is already open.
    void ShowException(const Exception& exception);

    // Runs a call from the event loop into program code: a failure is shown on the next turn
    // of the loop, and control goes back to the loop. Nothing else in the toolkit catches.
    static void guarded(const std::function<void()>& call);

    QWidget* MainForm() const { return m_mainForm; }

    // Replaces the message box, e.g. to collect messages in tests; an empty one restores it.
    void setExceptionDisplay(ExceptionDisplay display);

    static constexpr int maxPendingMessages = 64;

private:
    void adoptForm(QWidget* form);
    void blockEndingSignals();
    void watchEndingSignals();
    void endRun();
    void handleException(const Exception& exception);
    void enqueue(const QString& message);
    void showPending();
    void showMessageBox(const QString& message) const;

    std::unique_ptr<QApplication> m_qtApplication;
    int m_endingSignals = -1;
    std::unique_ptr<QSocketNotifier> m_endingSignalsNotifier;
    bool m_ending = false;
    std::vector<std::unique_ptr<QWidget>> m_forms;
    QWidget* m_mainForm = nullptr;
    ExceptionDisplay m_display;
    QStringList m_pending;
    int m_dropped = 0;
    bool m_showing = false;
    bool m_showScheduled = false;
};

// The one application object, while it exists.
extern TApplication* Application;
