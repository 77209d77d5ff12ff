// SPDX-License-Identifier: MIT
#include "TApplication.h"

#include "FailureBox.h"
#include "SystemText.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TApplication* Application = nullptr;

namespace {

// What a desktop session, a terminal or a service manager sends when it ends.
sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, number);
    return set;
}

// What Qt says while it brings up its platform, held back until it is known whether it could:
// when it cannot open a display, Qt aborts with advice to reinstall the application, which sends
// the user the wrong way, and dumps core. The one line of noDisplay() stands in for all of it.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;
// Qt may start threads of its own while it starts, and they may log too.
std::mutex heldMessagesMutex;
QtMessageHandler messageHandlerBeforeStart = nullptr;

QString displayNamed()
{
    QStringList named;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            named.append(u"%1=%2"_s.arg(QLatin1StringView(name), qEnvironmentVariable(name)));
    }
    if (named.isEmpty())
        return u"there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"_s;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    return u"Qt cannot connect to the display (%1%2)"_s.arg(
        named.join(u", "), platform.isEmpty() ? QString() : u", QT_QPA_PLATFORM="_s + platform);
}

[[noreturn]] void noDisplay()
{
    const QString line = u"datagram-window: cannot show the window: %1; to run without a display, serve it over VNC "
                         "with tools/serve-vnc from the source tree, or set QT_QPA_PLATFORM=offscreen for scripts\n"_s
                             .arg(displayNamed());
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    // Not exit(): Qt is half way through its start, and nothing of the program exists yet.
    std::_Exit(1);
}

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg)
        noDisplay();
    const std::lock_guard lock(heldMessagesMutex);
    heldMessages.append({type, context.category, text});
}

void watchPlatformStart()
{
    messageHandlerBeforeStart = qInstallMessageHandler(holdStartMessage);
}

void endPlatformStartWatch()
{
    qInstallMessageHandler(messageHandlerBeforeStart);
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(heldMessagesMutex);
        held = std::exchange(heldMessages, {});
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        messageHandlerBeforeStart(message.type, context, message.text);
    }
}

// Below this many descriptors, the window is drawn through the X connection itself rather than
// through shared memory (docs/decisions.md, "Few descriptors: no shared memory for drawing").
constexpr rlim_t fewDescriptors = 64;

void drawWithoutSharedMemoryWhenDescriptorsAreFew()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < fewDescriptors
        && !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace

TApplication::TApplication()
{
    Q_ASSERT(!Application);
    Application = this;
}

TApplication::~TApplication()
{
    // Forms go before the Qt application that their widgets need, newest first.
    while (!m_forms.empty())
        m_forms.pop_back();
    m_mainForm = nullptr;
    m_endingSignalsNotifier.reset();
    m_qtApplication.reset();
    // The signals stay blocked: one that comes during the rest of the exit finds nothing to end.
    if (m_endingSignals >= 0)
        ::close(m_endingSignals);
    Application = nullptr;
}

void TApplication::Initialize()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char programName[] = "datagram-window";
    static char* argv[] = {programName, nullptr};
    blockEndingSignals();
    drawWithoutSharedMemoryWhenDescriptorsAreFew();
    watchPlatformStart();
    m_qtApplication = std::make_unique<QApplication>(argc, argv);
    endPlatformStartWatch();
    // The desktop finds the installed entry, and with it the icon, under this name.
    QApplication::setDesktopFileName(u"org.datagramwindow.DatagramWindow"_s);
    watchEndingSignals();
}

void TApplication::blockEndingSignals()
{
    // Blocked before Qt starts threads of its own, which inherit the mask: otherwise the kernel
    // could hand the signal to one of them, and its default action would kill the process.
    const sigset_t set = endingSignals();
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
        throw Exception(u"cannot take the session's ending signals: %1"_s.arg(systemErrorText(error)));
    m_endingSignals = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_endingSignals < 0) {
        const int error = errno;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        throw Exception(u"cannot take the session's ending signals: %1"_s.arg(systemErrorText(error)));
    }
}

void TApplication::watchEndingSignals()
{
    m_endingSignalsNotifier = std::make_unique<QSocketNotifier>(qintptr(m_endingSignals), QSocketNotifier::Read);
    connect(m_endingSignalsNotifier.get(), &QSocketNotifier::activated, this, [this] {
        // Several may have come at once; one ending is enough.
        signalfd_siginfo received;
        while (::read(m_endingSignals, &received, sizeof received) == ssize_t(sizeof received))
            continue;
        endRun();
    });
}

void TApplication::endRun()
{
    m_ending = true;
    // Ends every event loop of the thread, a message box's too, and the main one returns 0.
    QCoreApplication::exit(0);
}

void TApplication::adoptForm(QWidget* form)
{
    m_forms.emplace_back(form);
    if (!m_mainForm)
        m_mainForm = form;
}

void TApplication::Run()
{
    if (!m_mainForm)
        return;
    m_mainForm->show();
    // A desktop's window manager activates a new window by itself; on a display without one (a
    // virtual display served over VNC), the window would stay inactive until the first click and
    // take no key until then. With a window manager this asks it for what it does anyway.
    m_mainForm->activateWindow();
    QApplication::exec();
}

void TApplication::ShowException(const Exception& exception)
{
    enqueue(exception.Message());
    showPending();
}

void TApplication::guarded(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& exception) {
        Application->handleException(exception);
    } catch (...) {
        // The same rule as the program's entry: a failure of any other kind, a std::exception
        // included, is shown as an Exception with an empty message.
        Application->handleException(Exception(QString()));
    }
}

void TApplication::handleException(const Exception& exception)
{
    enqueue(exception.Message());
    // Showing a modal box here would run a nested event loop inside the component that called
    // the handler; the loop's next turn is the safe place.
    if (!m_showScheduled) {
        m_showScheduled = true;
        QMetaObject::invokeMethod(this, &TApplication::showPending, Qt::QueuedConnection);
    }
}

void TApplication::enqueue(const QString& message)
{
    if (m_pending.size() < maxPendingMessages)
        m_pending.append(message);
    else
        ++m_dropped;
}

void TApplication::showPending()
{
    m_showScheduled = false;
    if (m_showing)
        return;
    m_showing = true;
    while ((!m_pending.isEmpty() || m_dropped > 0) && !m_ending) {
        QString message;
        if (!m_pending.isEmpty()) {
            message = m_pending.takeFirst();
        } else {
            message = u"%1 more failures occurred while messages were waiting to be shown."_s.arg(m_dropped);
            m_dropped = 0;
        }
        if (m_display)
            m_display(message);
        else
            showMessageBox(message);
    }
    m_showing = false;
}

void TApplication::showMessageBox(const QString& message) const
{
    if (!QApplication::instance()) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    // Not the application's display name: Qt would append that to the caption of every window.
    FailureBox box(u"Datagram Window"_s, message, m_mainForm && m_mainForm->isVisible() ? m_mainForm : nullptr);
    box.exec();
}

void TApplication::setExceptionDisplay(ExceptionDisplay display)
{
    m_display = std::move(display);
}
