/*
 * Sends a synthetic Ctrl+V to the focused window through the XTest extension on the application's
 * XCB connection. pressPaste looks up keycodes for v and the left Control in the server's keyboard
 * mapping, releases the modifiers still held, and sends four key events. It then waits on a reply
 * so the server has processed those events before it returns. Each reply is owned by a Reply
 * pointer, which frees it with std::free.
 */
#include "NotchCore/Voice/X11Paste.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/System/X11Connection.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace quillmere {

namespace {

// XCB hands replies out in memory that the caller must free; the deleter does this when the
// pointer leaves scope, early returns included.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

constexpr xcb_keysym_t keysymV = 0x0076;
constexpr xcb_keysym_t keysymUpperV = 0x0056;
constexpr xcb_keysym_t keysymControlL = 0xffe3;

bool hasXTest(xcb_connection_t* connection) {
    // Reads the extension data XCB caches for the connection; a null result or present set to
    // false both mean there is no XTest.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

// The key carrying `wanted` (or `alternative`), looking at the first group's two levels first
// and then at every column.
std::optional<xcb_keycode_t> keyFor(xcb_connection_t* connection, xcb_keysym_t wanted,
                                    xcb_keysym_t alternative) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    // One entry per keycode in the server's range: with a minimum of 8 and a maximum of 255 that
    // is 248 keycodes.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(connection,
                                       xcb_get_keyboard_mapping(connection,
                                                                static_cast<xcb_keycode_t>(first),
                                                                static_cast<uint8_t>(count)),
                                       nullptr),
        &std::free);
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return std::nullopt;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int per = mapping->keysyms_per_keycode;
    // The first pass looks only at each key's first two columns and the second at all of them, so
    // a key carrying the symbol in those columns wins over a lower keycode that carries it only
    // further right.
    for (const int columns : {std::min(per, 2), per}) {
        for (int key = 0; key < count; ++key) {
            for (int column = 0; column < columns; ++column) {
                const xcb_keysym_t sym = syms[key * per + column];
                // An alternative of 0 means there is none; without this check, every empty
                // NoSymbol entry in the table would match.
                if (sym == wanted || (alternative && sym == alternative)) {
                    return static_cast<xcb_keycode_t>(first + key);
                }
            }
        }
    }
    return std::nullopt;
}

void send(xcb_connection_t* connection, uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(connection, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Releases every modifier key held down now.
void releaseModifiers(xcb_connection_t* connection) {
    Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr),
        &std::free);
    if (!keymap || !modifiers) {
        return;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int total = xcb_get_modifier_mapping_keycodes_length(modifiers.get());
    for (int i = 0; i < total; ++i) {
        const xcb_keycode_t code = codes[i];
        // keys holds one bit per keycode, so code 37 is bit 5 of byte 4; unused modifier slots
        // hold 0 and are skipped.
        if (code != 0 && (keymap->keys[code / 8] & (1 << (code % 8)))) {
            send(connection, XCB_KEY_RELEASE, code);
        }
    }
}

} // namespace

bool X11Paste::isAvailable() {
    xcb_connection_t* connection = applicationConnection();
    return connection && hasXTest(connection);
}

bool X11Paste::pressPaste() {
    xcb_connection_t* connection = applicationConnection();
    const std::optional<xcb_keycode_t> v = connection && hasXTest(connection)
                                               ? keyFor(connection, keysymV, keysymUpperV)
                                               : std::nullopt;
    const std::optional<xcb_keycode_t> control =
        v ? keyFor(connection, keysymControlL, 0) : std::nullopt;
    // Both keys are needed, and control is looked up only once v has been found.
    if (!v || !control) {
        qCWarning(Log::voice()) << "Не удалось собрать нажатие Ctrl+V";
        return false;
    }
    releaseModifiers(connection);
    // Control goes down before v and comes up after it, so the server sees a single Ctrl+V chord.
    send(connection, XCB_KEY_PRESS, *control);
    send(connection, XCB_KEY_PRESS, *v);
    send(connection, XCB_KEY_RELEASE, *v);
    send(connection, XCB_KEY_RELEASE, *control);
    // A round trip: the server has taken the keystroke before the restore is scheduled.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr),
        &std::free);
    return true;
}

} // namespace quillmere
