// SPDX-License-Identifier: MIT
#pragma once

#include "TApplication.h"
#include "Unit1.h"

#include <QApplication>
#include <QString>

namespace bench {

// The real window, made as the program's entry makes it. A failure that the window would show
// in a message box is kept for the benchmark to report instead, and ends its loop.
struct WindowUnderTest {
    WindowUnderTest()
    {
        Application->Initialize();
        Application->CreateForm(&Form1);
        Application->setExceptionDisplay([this](const QString& text) {
            failure = text;
            QApplication::exit(1);
        });
    }

    TApplication application;
    QString failure;
};

} // namespace bench
