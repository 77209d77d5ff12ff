// SPDX-License-Identifier: MIT
// The floor of start-up: a bare Xlib window of the program's size that draws one frame.
#include <X11/Xlib.h>

// Opens one window, asks only for Expose events and repaints the whole area when they come. The
// loop has no exit of its own, so the process runs until something outside ends it.
int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    // With no background the server paints nothing on mapping, so the fill below makes the first
    // visible change.
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 252, 132, 322, 164, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    XStoreName(display, window, "Form1");
    XMapWindow(display, window);
    const GC gc = DefaultGC(display, screen);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // count tells how many Expose events still follow; drawing at 0 gives one frame per
        // series.
        if (event.type == Expose && event.xexpose.count == 0) {
            XSetForeground(display, gc, 0xd4d0c8);
            XFillRectangle(display, window, gc, 0, 0, 322, 164);
            XSetForeground(display, gc, BlackPixel(display, screen));
            XDrawString(display, window, gc, 40, 20, "Memo1", 5);
            XFlush(display);
        }
    }
}
