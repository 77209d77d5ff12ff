// SPDX-License-Identifier: MIT
#pragma once

#include "XDisplay.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The built program as the tests that drive it from outside meet it: in the private session that
// tests/session-run gives the test (its X server and its session bus), started as a child that
// ends with the test, even when the test is killed (say on a ctest timeout).
class ProgramFixture {
public:
    explicit ProgramFixture(QString path);
    ~ProgramFixture();

    ProgramFixture(const ProgramFixture&) = delete;
    ProgramFixture& operator=(const ProgramFixture&) = delete;

    // Connects to the private session's X display, in initTestCase; whether it could (a warning
    // says why not).
    [[nodiscard]] bool connectToSession();
    // Starts the program with these arguments, in the environment, folder and channel mode that
    // `process` was given; whether it started (a warning says why not).
    [[nodiscard]] bool start(const QStringList& arguments = {});
    // Ends the program if it still runs, in each test's cleanup.
    void kill();

    QString display;
    std::unique_ptr<XDisplay> x;
    QProcess process;

private:
    QString m_path;
};
