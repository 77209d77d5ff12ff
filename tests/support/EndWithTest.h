// SPDX-License-Identifier: MIT
#pragma once

class QProcess;

// Ties a child process to the test: it is ended when the test ends, even when the test is killed
// (say on a ctest timeout).
void endWithTest(QProcess& process);
