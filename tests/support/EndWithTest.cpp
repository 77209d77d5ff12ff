// SPDX-License-Identifier: MIT
#include "EndWithTest.h"

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

// Has the child ask the kernel for SIGKILL once its parent thread dies.
void endWithTest(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}
