// SPDX-License-Identifier: MIT
#include "ProgramEntry.h"
#include "TApplication.h"
#include "Unit1.h"

#include <cstdio>
#include <cstring>
#include <optional>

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

} // namespace

// Apart from --help and --version the command line is not the program's business. The
// application object lives for the whole run of the entry and is torn down, with the window it
// owns, once the entry has returned.
int main(int argc, char** argv)
{
    if (const std::optional<int> status = answerInformationOption(argc, argv))
        return *status;
    TApplication application;
    return ProgramEntry(Form1);
}
