// SPDX-License-Identifier: MIT
#include "XDisplay.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Talks to an X server through xcb, where each query sends a request and then blocks for its
// reply. Replies are allocated with malloc, so they are held in pointers that call free. The
// constructor finds the root window, from which the searches, coordinates and work area start.
// Callers check isConnected() first.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

} // namespace

XDisplay::XDisplay(const QString& name)
{
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, so the destructor disconnects in
    // either case. A name such as ":3.1" sets screenNumber to 1.
    m_connection = xcb_connect(name.toLocal8Bit().constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
}

XDisplay::~XDisplay()
{
    xcb_disconnect(m_connection);
}

bool XDisplay::isConnected() const
{
    // The root stays 0 when the constructor returned early, and the connection can also break
    // later.
    return !xcb_connection_has_error(m_connection) && m_root != 0;
}

std::uint32_t XDisplay::atom(const char* name)
{
    // The 0 means that the atom is created if the server does not have it yet.
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<std::uint32_t> XDisplay::windowsOf(qint64 pid)
{
    std::vector<std::uint32_t> windows;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_atom_t protocolsAtom = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteAtom = atom("WM_DELETE_WINDOW");
    // Only direct children of the root are looked at, listed from the bottom of the stack up, so
    // windowOf() gives the lowest match.
    const ReplyPointer<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        // A window can vanish between the tree query and this one, which leaves no reply.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const ReplyPointer<xcb_get_property_reply_t> owner(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // The length is in bytes: 4 is one 32-bit process id, and a window without the property
        // gives 0.
        if (!owner || xcb_get_property_value_length(owner.get()) != 4
            || *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) != uint32_t(pid))
            continue;
        const ReplyPointer<xcb_get_property_reply_t> protocols(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, protocolsAtom, XCB_ATOM_ATOM, 0, 32), nullptr));
        if (!protocols)
            continue;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(protocols.get()));
        // Bytes to atoms: a value of 8 bytes holds 2. The request above reads at most 32 atoms.
        const int count = xcb_get_property_value_length(protocols.get()) / int(sizeof(xcb_atom_t));
        for (int j = 0; j < count; ++j) {
            if (atoms[j] == deleteAtom) {
                windows.push_back(window);
                // A window is listed once, even if it names the protocol twice.
                break;
            }
        }
    }
    return windows;
}

void XDisplay::requestClose(std::uint32_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // Without the flush the event could stay in xcb's output buffer, as no reply is awaited here.
    xcb_flush(m_connection);
}

QPoint XDisplay::positionOf(std::uint32_t window)
{
    const ReplyPointer<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    // A failed query gives (0, 0), the same as a window in the root's top-left corner.
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

bool XDisplay::setWorkArea(const QRect& area)
{
    const xcb_atom_t workArea = atom("_NET_WORKAREA");
    xcb_void_cookie_t done;
    // A width or height of zero or less counts as empty.
    if (area.isEmpty()) {
        done = xcb_delete_property_checked(m_connection, m_root, workArea);
    } else {
        // A negative coordinate wraps into the unsigned word: -1 is stored as 4294967295.
        const std::uint32_t values[] = {std::uint32_t(area.x()), std::uint32_t(area.y()), std::uint32_t(area.width()),
                                        std::uint32_t(area.height())};
        done = xcb_change_property_checked(m_connection, XCB_PROP_MODE_REPLACE, m_root, workArea, XCB_ATOM_CARDINAL, 32,
                                           4, values);
    }
    // These requests have no reply, so the check makes a round trip to the server, and a null
    // result means success.
    const ReplyPointer<xcb_generic_error_t> error(xcb_request_check(m_connection, done));
    return !error;
}
