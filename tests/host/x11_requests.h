#pragma once

// What the tests ask of an X server the way a window manager or a desktop
// tool asks it.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvane::test {

inline xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
                              nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// The 32-bit values of a window's property; empty when it has none.
inline std::vector<std::uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, const char *name)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, internAtom(connection, name), XCB_ATOM_ANY, 0,
                                                1024),
                               nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// What a window manager sends when the user closes the window.
inline void requestClose(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = internAtom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

// What a pager or the title bar's button sends to maximise a window or to
// bring it back to its normal size.
inline void requestMaximized(xcb_connection_t *connection, xcb_window_t window, bool maximized)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "_NET_WM_STATE");
    event.data.data32[0] = maximized ? 1 : 0; // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    event.data.data32[1] = internAtom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
    event.data.data32[2] = internAtom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
    event.data.data32[3] = 2; // from a pager or the user
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
}

// A panel's window along the screen's bottom edge, `height` pixels tall,
// that claims its room as panels do (_NET_WM_STRUT_PARTIAL): the window
// manager takes it off the work area while the window is mapped.
inline xcb_window_t showBottomPanel(xcb_connection_t *connection, int height)
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t background = 0x3c4454; // slate, on the 24-bit screens the tests make
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0,
                      std::int16_t(screen->height_in_pixels - height), screen->width_in_pixels, std::uint16_t(height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    // Placed by the program (USPosition, USSize), as panels are.
    std::uint32_t hints[18] = {1 | 2};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
    const xcb_atom_t dock = internAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then each side's start and end
    const std::uint32_t strut[12] = {0, 0, 0, std::uint32_t(height),
                                     0, 0, 0, 0,
                                     0, 0, 0, std::uint32_t(screen->width_in_pixels - 1)};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_STRUT"),
                        XCB_ATOM_CARDINAL, 32, 4, strut);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    return window;
}

} // namespace corvane::test
