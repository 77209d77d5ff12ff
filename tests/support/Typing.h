// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

// Types any text into a widget, a key event per character; QTest::keyClicks takes only Latin-1.
void typeText(QWidget* widget, const QString& text);
