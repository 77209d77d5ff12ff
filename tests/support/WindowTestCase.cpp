// SPDX-License-Identifier: MIT
#include "WindowTestCase.h"

#include "Unit1.h"

#include <QTest>

// Each test function gets a fixture that init() builds and cleanup() destroys, with m_form
// borrowing the fixture's window in between.
WindowTestCase::WindowTestCase(Start start)
    : m_start(start)
{
}

void WindowTestCase::init()
{
    m_window.emplace();
    if (m_start == Start::ListeningWindowOpen)
        QVERIFY(m_window->listen());
    if (m_start != Start::FixtureOnly) {
        QVERIFY(m_window->open());
        m_form = m_window->form.get();
    }
}

void WindowTestCase::cleanup()
{
    // Cleared before the fixture goes, since it does not own the window.
    m_form = nullptr;
    m_window.reset();
}
