// SPDX-License-Identifier: MIT
#include "ProgramEntry.h"
#include "TApplication.h"
#include "Unit1.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>

namespace {

constexpr char usage[] = R"(Usage: datagram-window [--help | --version]
Opens one window that sends the text typed as one UDP datagram to the host and port typed, and
shows the text of the last datagram received on UDP port 9000 of the machine's local address.

  --help     print this help and exit
  --version  print the version and exit

Every other argument is ignored, Qt's own options such as -platform included: choose Qt's
platform with the QT_QPA_PLATFORM environment variable instead (xcb, wayland or offscreen).
More in the manual page: man datagram-window
)";

constexpr char version[] = "datagram-window " DATAGRAM_WINDOW_VERSION "\n";

// --help and --version are answered before anything of the window exists, so they need no
// display; the first of them on the command line is the one answered.
std::optional<int> answerInformationOption(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* answer = nullptr;
        if (std::strcmp(argv[i], "--help") == 0)
            answer = usage;
        else if (std::strcmp(argv[i], "--version") == 0)
            answer = version;
        else
            continue;
        const bool written = std::fputs(answer, stdout) >= 0 && std::fflush(stdout) == 0;
        return written ? 0 : 1;
    }
    return std::nullopt;
}

// A launcher, a service or a shell under su may start the program with standard input, output
// or error closed. The next descriptor opened would then take that number: the session's
// signals or the X connection on 1 or 2, where every warning written to standard error would
// land in it. Holding each of them open on /dev/null keeps those numbers taken.
void openStandardDescriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", O_RDWR); // The lowest free number: this one, as the lower ones are open.
    }
}

} // namespace

// Apart from --help and --version the command line is not the program's business. The
// application object lives for the whole run of the entry and is torn down, with the window it
// owns, once the entry has returned.
int main(int argc, char** argv)
{
    // Answered first: they open no descriptor, and an answer written to a closed output must fail.
    if (const std::optional<int> status = answerInformationOption(argc, argv))
        return *status;
    openStandardDescriptors();
    TApplication application;
    return ProgramEntry(Form1);
}
