// SPDX-License-Identifier: MIT
#pragma once

#include "Exception.h"
#include "TApplication.h"

// The program's entry: bring up the application, create the main window, run the event loop.
// It is the last place a failure is caught; whatever happens the exit status is 0.
template <class MainForm>
int ProgramEntry(MainForm*& mainForm)
{
    try {
        Application->Initialize();
        Application->CreateForm(&mainForm);
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    } catch (...) {
        // A failure of any other kind, a std::exception included, is shown as an Exception with an
        // empty message: the same rule as Application::guarded.
        try {
            throw Exception(QString());
        } catch (const Exception& exception) {
            Application->ShowException(exception);
        }
    }
    return 0;
}
