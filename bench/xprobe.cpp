// SPDX-License-Identifier: MIT
// Watches a program's window from the outside, the same way for the program and its baselines.
//
//   bench-xprobe startup CMD...          exec to the first frame drawn into a window, and the
//                                        peak resident memory by then (VmHWM at that frame)
//   bench-xprobe idle SECONDS CMD...     CPU time and wake-ups over SECONDS of an idle window,
//                                        first unfocused, then with the keyboard focus in it
//
// The first frame is the first damage to a window on the screen: windows are created without a
// background, so mapping alone draws nothing and the first damage is the program's own drawing.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>

extern char** environ;

namespace {

double now()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench-xprobe: %s\n", what);
    std::exit(1);
}

struct Child {
    pid_t pid = -1;
    double started = 0;
};

Child spawn(char** command)
{
    Child child;
    child.started = now();
    if (posix_spawnp(&child.pid, command[0], nullptr, nullptr, command, environ) != 0)
        fail("cannot start the program");
    return child;
}

// The peak resident memory of a running process so far, in KiB. Read while it runs rather than
// from the maximum that waiting for it reports, which counts two things that are not its start-up:
// what it touches while it ends (a program that ends in order on SIGTERM runs its destructors and
// its libraries' finalizers over code pages that start-up never needed; one that the signal kills
// does not), and, since it began as a copy of this process before its exec, this process's own.
long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + line.find(':') + 1);
    fail("cannot read the program's peak resident memory");
}

// Ends the child by its process id.
void end(Child& child)
{
    kill(child.pid, SIGTERM);
    int status = 0;
    waitpid(child.pid, &status, 0);
    child.pid = -1;
}

// Runs until the first damage to any window of the screen; returns that window.
Window waitForFirstFrame(Display* display, int damageEvent, const Child& child, double limit)
{
    const int connection = ConnectionNumber(display);
    while (now() - child.started < limit) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
                XSync(display, False);
            } else if (event.type == damageEvent + XDamageNotify) {
                return reinterpret_cast<XDamageNotifyEvent&>(event).drawable;
            }
        }
        pollfd readable{connection, POLLIN, 0};
        poll(&readable, 1, 100);
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
            fail("the program ended before it drew its window");
    }
    fail("no window was drawn in time");
}

// Wake-ups (context switches) and CPU nanoseconds of all threads of a process so far.
struct Usage {
    long long wakeups = 0;
    long long cpuNanoseconds = 0;
};

Usage usageOf(pid_t pid)
{
    Usage usage;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (!directory)
        fail("cannot read the program's threads");
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        long long running = 0;
        schedstat >> running;
        usage.cpuNanoseconds += running;
        std::ifstream status(task + "/status");
        std::string line, name;
        long long taskWakeups = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(6);
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                taskWakeups += std::atoll(line.c_str() + line.find(':') + 1);
        }
        usage.wakeups += taskWakeups;
        if (std::getenv("BENCH_TRACE"))
            std::fprintf(stderr, "  thread %s: %lld wake-ups so far\n", name.c_str(), taskWakeups);
    }
    closedir(directory);
    return usage;
}

// Keeps the X connection drained while time passes, so that the probe itself stays quiet.
void pass(Display* display, double seconds)
{
    const double until = now() + seconds;
    while (now() < until) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        poll(&readable, 1, int((until - now()) * 1000) + 1);
    }
}

void measureIdle(Display* display, pid_t pid, double seconds, const char* label)
{
    const Usage before = usageOf(pid);
    pass(display, seconds);
    const Usage after = usageOf(pid);
    std::printf("idle_%s_wakeups %lld\n", label, after.wakeups - before.wakeups);
    std::printf("idle_%s_cpu_ms %.3f\n", label, double(after.cpuNanoseconds - before.cpuNanoseconds) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        fail("usage: bench-xprobe startup CMD... | bench-xprobe idle SECONDS CMD...");
    const bool idle = std::strcmp(argv[1], "idle") == 0;
    const double idleSeconds = idle ? std::atof(argv[2]) : 0;
    char** command = argv + (idle ? 3 : 2);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the display");
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError))
        fail("the X server has no DAMAGE extension");
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    Child child = spawn(command);
    const Window window = waitForFirstFrame(display, damageEvent, child, 30);
    const double firstFrame = now();
    if (!idle) {
        const long peakKiB = peakResidentKiB(child.pid);
        end(child);
        std::printf("startup_ms %.3f\n", (firstFrame - child.started) * 1e3);
        std::printf("startup_peak_rss_kib %ld\n", peakKiB);
        return 0;
    }

    // Let start-up work that follows the first frame settle before counting. The window takes the
    // focus as it is shown; unfocused is a window in the background, with the focus elsewhere.
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XSync(display, False);
    pass(display, 1.0);
    measureIdle(display, child.pid, idleSeconds, "unfocused");
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    pass(display, 1.0);
    measureIdle(display, child.pid, idleSeconds, "focused");
    end(child);
    return 0;
}
