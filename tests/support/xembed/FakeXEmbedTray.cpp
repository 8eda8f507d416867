// An older (XEmbed) system tray for tests, on the display it is started on: a grey strip along
// the top of the screen that owns the selection _NET_SYSTEM_TRAY_S<screen> and tells the
// clients so. Each icon that asks to dock is put into the strip and told it is embedded, and a
// line "<window> <pid>" (the icon's _NET_WM_PID, 0 when it has none) is added to
// <folder>/docked; when a docked icon's window goes or leaves the strip, a line "<window>" is
// added to <folder>/undocked. <folder>/ready is written once the selection is ours.
// Usage: fake-xembed-tray <folder>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace {

constexpr std::uint32_t requestDock = 0;         // SYSTEM_TRAY_REQUEST_DOCK
constexpr std::uint32_t xembedEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
constexpr std::uint16_t stripHeight = 24;

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

std::uint32_t pidOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::uint32_t pid = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        std::memcpy(&pid, xcb_get_property_value(reply), 4);
    std::free(reply);
    return pid;
}

void append(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << "\n" << std::flush;
}

void sendMessage(xcb_connection_t* connection, xcb_window_t to, xcb_atom_t type, std::uint32_t mask,
                 const std::uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = to;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(connection, 0, to, mask, reinterpret_cast<const char*>(&event));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string folder = argv[1];
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) return 1;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;
    const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t manager = atom(connection, "MANAGER");
    const xcb_atom_t opcode = atom(connection, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t xembed = atom(connection, "_XEMBED");
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");

    const xcb_window_t strip = xcb_generate_id(connection);
    const std::uint32_t values[] = {0x808080, 1,
                                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, strip, screen->root, 0, 0, screen->width_in_pixels,
                      stripHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, strip);
    // The selection is taken at a time the server gave: that of a change to our own window.
    const char name[] = "fake tray";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, strip, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof name - 1, name);
    xcb_flush(connection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool changed = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (changed) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (changed) break;
    }
    xcb_set_selection_owner(connection, strip, selection, time);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool ours = owner && owner->owner == strip;
    std::free(owner);
    if (!ours) return 1;
    sendMessage(connection, screen->root, manager, XCB_EVENT_MASK_STRUCTURE_NOTIFY, {time, selection, strip, 0, 0});
    xcb_flush(connection);
    std::ofstream(folder + "/ready").close();

    std::set<xcb_window_t> docked;
    std::int16_t next = 2;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type != opcode || message->data.data32[1] != requestDock) break;
            const xcb_window_t icon = message->data.data32[2];
            xcb_reparent_window(connection, icon, strip, next, 1);
            next = std::int16_t(next + stripHeight);
            sendMessage(connection, icon, xembed, XCB_EVENT_MASK_NO_EVENT, {time, xembedEmbeddedNotify, 0, strip, 0});
            xcb_flush(connection);
            docked.insert(icon);
            append(folder + "/docked", std::to_string(icon) + " " + std::to_string(pidOf(connection, icon, pidAtom)));
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
            if (docked.erase(window)) append(folder + "/undocked", std::to_string(window));
            break;
        }
        // An icon taken out of the strip is gone from the tray as well.
        case XCB_REPARENT_NOTIFY: {
            const auto* moved = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (moved->parent != strip && docked.erase(moved->window))
                append(folder + "/undocked", std::to_string(moved->window));
            break;
        }
        case XCB_SELECTION_CLEAR:
            std::free(event);
            return 0;
        default:
            break;
        }
        std::free(event);
    }
    return 0;
}
