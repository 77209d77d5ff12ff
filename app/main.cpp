// SPDX-License-Identifier: MIT
#include "ProgramEntry.h"
#include "TApplication.h"
#include "Unit1.h"

// The command line is not the program's business. The application object lives for the whole
// run of the entry and is torn down, with the window it owns, once the entry has returned.
int main(int, char**)
{
    TApplication application;
    return ProgramEntry(Form1);
}
