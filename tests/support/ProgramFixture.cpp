// SPDX-License-Identifier: MIT
#include "ProgramFixture.h"

#include <QFileInfo>

#include <csignal>
#include <utility>

#include <sys/prctl.h>

namespace {

// Bounds the program's start and its end once killed.
constexpr int timeoutMs = 30000;

} // namespace

ProgramFixture::ProgramFixture(QString path)
    : m_path(std::move(path))
{
    // Runs in the child between fork and exec; the setting outlasts an ordinary exec, so the
    // kernel kills the program when the thread that started it ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

ProgramFixture::~ProgramFixture()
{
    kill();
}

bool ProgramFixture::connectToSession()
{
    if (!QFileInfo::exists(m_path)) {
        qWarning("%s has not been built", qPrintable(m_path));
        return false;
    }
    // Only a session bus beside the display tells the private session from the user's own.
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        qWarning("no private session: run me through tests/session-run");
        return false;
    }
    display = qEnvironmentVariable("DISPLAY");
    x = std::make_unique<XDisplay>(display);
    // x stays set even when the connection failed, so a non-null pointer does not mean a usable
    // display.
    if (!x->isConnected()) {
        qWarning("cannot connect to the X display %s", qPrintable(display));
        return false;
    }
    return true;
}

bool ProgramFixture::start(const QStringList& arguments)
{
    process.start(m_path, arguments);
    // start() only begins the launch; a failure such as a missing file shows up here.
    if (process.waitForStarted(timeoutMs))
        return true;
    qWarning("%s did not start: %s", qPrintable(m_path), qPrintable(process.errorString()));
    return false;
}

void ProgramFixture::kill()
{
    // Asked first, so that a test's cleanup and the destructor can both call this.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits for the end, as QProcess cannot be started again while it still runs.
        process.waitForFinished(timeoutMs);
    }
}
