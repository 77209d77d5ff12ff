// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

struct xcb_connection_t;

// A client connection to an X server, for tests that drive the real program's window from
// outside: find a process's top-level window, where it is, and ask it to close, as a window
// manager would; and set the screen's free area, as a desktop's panels do.
class XDisplay {
public:
    explicit XDisplay(const QString& name);
    ~XDisplay();

    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isConnected() const;

    // The viewable top-level window of the process that takes WM_DELETE_WINDOW, or 0.
    std::uint32_t windowOf(qint64 pid)
    {
        const std::vector<std::uint32_t> windows = windowsOf(pid);
        return windows.empty() ? 0 : windows.front();
    }

    // Every such window of the process: its main window and the message boxes it shows.
    std::vector<std::uint32_t> windowsOf(qint64 pid);

    // Sends the window the WM_DELETE_WINDOW message that a window manager sends when the user
    // closes the window.
    void requestClose(std::uint32_t window);

    // The window's top-left corner on the root window.
    QPoint positionOf(std::uint32_t window);

    // Sets the root window's _NET_WORKAREA, the part of the screen that panels leave free, as a
    // desktop does; an empty area removes it. Returns once the server has done it.
    bool setWorkArea(const QRect& area);

private:
    std::uint32_t atom(const char* name);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};
