// SPDX-License-Identifier: MIT
#pragma once

#include "TApplication.h"
#include "WindowFixture.h"

#include <QObject>

#include <optional>

class TForm1;

// The base of the tests that drive the main window in-process, as a GUI test base is: it holds
// the application object for the whole test, and gives each test function a fresh window fixture
// before it and none after it, the window opened already where the test asks for it.
class WindowTestCase : public QObject {
    Q_OBJECT

    TApplication m_application;

public:
    enum class Start {
        // The fixture only: the test sets up what the window meets at start-up, then opens it.
        FixtureOnly,
        WindowOpen,
        // The fixture's receiver is bound first, for what the window sends.
        ListeningWindowOpen,
    };

protected:
    explicit WindowTestCase(Start start);

protected slots:
    void init();
    void cleanup();

protected:
    std::optional<WindowFixture> m_window;
    // The fixture's window, once open.
    TForm1* m_form = nullptr;

private:
    Start m_start;
};
