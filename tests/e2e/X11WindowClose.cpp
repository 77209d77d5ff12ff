/*
 * Opens a short-lived X connection of its own, sends the window one client message over it and
 * disconnects.
 */
#include "X11WindowClose.h"

#include <X11/Xlib.h>

QString requestWindowClose(const QByteArray& displayName, unsigned long window)
{
    Display* display = XOpenDisplay(displayName.constData());
    if (!display)
        return QStringLiteral("cannot open display %1").arg(QString::fromLocal8Bit(displayName));

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the server delivers to the client that created the window.
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only buffers the request; this waits until the server has processed it.
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? QString() : QStringLiteral("XSendEvent to window %1 failed").arg(window);
}
