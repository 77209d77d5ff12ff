#pragma once

#include <QByteArray>
#include <QString>

// Asks a top-level window to close the way a window manager's close button does: a
// WM_DELETE_WINDOW client message, which the client may answer as it likes. Destroying the
// window (xdotool's windowclose) would bypass the program's own close handling.
// Returns an empty string on success, else what went wrong.
QString requestWindowClose(const QByteArray& display, unsigned long window);
