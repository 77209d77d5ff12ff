// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>

// Where a window goes so that all of it is on the screen. frame is the window's outer frame at
// its stored position, in device-independent pixels like everything Qt places windows by.

// Keeps frame's own position when all of frame lies within available; otherwise moves it just
// far enough, each way on its own, to fit. A frame larger than the area keeps its top or left
// edge, where the title bar is, inside it.
QPoint positionWithin(const QRect& frame, const QRect& available);

// positionWithin the available area of the screen that frame's top-left corner is on, or of the
// primary screen when it is on none.
QPoint positionOnScreen(const QRect& frame);
