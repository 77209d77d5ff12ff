// SPDX-License-Identifier: MIT
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

// Fits a frame into a screen area, each axis alone; the near edge is applied last, so it wins. In
// an area from 0 to 1000, start 900 becomes 700 for length 300, and 0 for length 1200.
int startWithin(int start, int length, int areaStart, int areaLength)
{
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

} // namespace

QPoint positionWithin(const QRect& frame, const QRect& available)
{
    return {startWithin(frame.left(), frame.width(), available.left(), available.width()),
            startWithin(frame.top(), frame.height(), available.top(), available.height())};
}

QPoint positionOnScreen(const QRect& frame)
{
    QScreen* screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the position stays as it was.
    return screen ? positionWithin(frame, screen->availableGeometry()) : frame.topLeft();
}
