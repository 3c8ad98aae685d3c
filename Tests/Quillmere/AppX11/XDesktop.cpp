/*
 * Keeps one xcb connection to the test's X server, for reading the desktop and driving it. The
 * constructor asks for that connection until the server takes it, then keeps the first screen, a
 * key-symbol table and the _NET_WM_PID atom; isConnected needs both the screen and the atom, and
 * windowsOf returns nothing without them. Each query sends a request, waits for its reply and
 * hands the reply to a Reply pointer that frees it; a missing reply reads as an empty or negative
 * answer. Every request that changes the server (focus, property removal, moves, close messages,
 * faked input) ends in sync, so it has been handled before the caller goes on.
 */
#include "XDesktop.h"

#include <xcb/shape.h>
#include <xcb/xtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quillmere::test {

namespace {

// How long the constructor goes on asking, in milliseconds: with its 100 ms pause between tries,
// that is at most about 200 tries.
constexpr qint64 connectTimeoutMs = 20000;

// xcb hands each reply as a malloc'd block that the caller must free: this pointer frees it with
// std::free on every return path.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes the reply, null included; a null Reply tests false, which is how callers see a request
// that failed.
template <typename T> Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

} // namespace

XDesktop::XDesktop() {
    // The server resets when the last client of the test before has left, and turns
    // connections away meanwhile: ask again for a while. Once connected, this connection keeps
    // it from resetting under the program started after it.
    QElapsedTimer waited;
    waited.start();
    // A null display name makes xcb use the DISPLAY environment variable.
    connection_ = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, an errored one, and that object
    // must still be disconnected before the next try.
    while (xcb_connection_has_error(connection_) && waited.elapsed() < connectTimeoutMs) {
        xcb_disconnect(connection_);
        QThread::msleep(100);
        connection_ = xcb_connect(nullptr, nullptr);
    }
    // Still refused after the timeout: screen_ and pidAtom_ stay unset, so isConnected is false,
    // and the destructor still disconnects the errored connection.
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    // Only the first screen is kept, and every query below works on its root.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    symbols_ = xcb_key_symbols_alloc(connection_);
    // sizeof counts the closing zero, hence the minus one below.
    const char name[] = "_NET_WM_PID";
    auto atom = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr));
    // Without the atom pidAtom_ stays XCB_NONE, and isConnected is false.
    if (atom) {
        pidAtom_ = atom->atom;
    }
}

XDesktop::~XDesktop() {
    // symbols_ is still null when the connection failed.
    if (symbols_) {
        xcb_key_symbols_free(symbols_);
    }
    xcb_disconnect(connection_);
}

bool XDesktop::isConnected() const {
    // windowsOf needs both: the root to walk, and the atom by which it reads owners.
    return screen_ != nullptr && pidAtom_ != XCB_NONE;
}

QSize XDesktop::screenSize() const {
    return screen_ ? QSize(screen_->width_in_pixels, screen_->height_in_pixels) : QSize();
}

// A compositing manager for screen 0 owns the selection named here (EWMH). A selection nobody
// owns, or a failed request, counts as no compositor.
bool XDesktop::compositorRunning() {
    const char name[] = "_NET_WM_CM_S0";
    auto atom = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr));
    if (!atom) {
        return false;
    }
    auto owner = own(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr));
    return owner && owner->owner != XCB_NONE;
}

// Asks for one 32-bit CARDINAL at offset 0. A missing property, one of another type or a value of
// any length but 4 bytes gives nullopt.
std::optional<quint32> XDesktop::pidOf(xcb_window_t window) {
    auto property = own(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!property || xcb_get_property_value_length(property.get()) != 4) {
        return std::nullopt;
    }
    quint32 owner = 0;
    std::memcpy(&owner, xcb_get_property_value(property.get()), 4);
    return owner;
}

// Depth-first: each child is checked for the pid before its own children are searched, down to
// `levels` levels below `frame`. A levels value of 0 finds nothing.
xcb_window_t XDesktop::clientIn(xcb_window_t frame, qint64 pid, int levels) {
    auto tree = own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, frame), nullptr));
    if (!tree || levels <= 0) {
        return XCB_NONE;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        // A child without a pid gives nullopt, which equals no pid, so that child is only searched
        // inside.
        if (pidOf(children[i]) == quint32(pid)) {
            return children[i];
        }
        if (const xcb_window_t inner = clientIn(children[i], pid, levels - 1); inner != XCB_NONE) {
            return inner;
        }
    }
    return XCB_NONE;
}

QList<XDesktop::Window> XDesktop::windowsOf(qint64 pid) {
    QList<Window> found;
    if (!isConnected()) {
        return found;
    }
    auto tree =
        own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr));
    if (!tree) {
        return found;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t top = children[i];
        // A top-level with a pid of its own is taken or dropped on that pid alone; one without a
        // pid is treated as a frame and searched.
        const std::optional<quint32> owner = pidOf(top);
        // A window manager's frame holds the client a level or two down.
        const xcb_window_t window = owner ? top : clientIn(top, pid, 3);
        // A top-level marked with another pid is dropped without a search inside it.
        if ((owner && *owner != pid) || window == XCB_NONE) {
            continue;
        }
        // The client's and the top-level's map states both count, so a client inside an unmapped
        // frame is not viewable. For a window with its own pid, both queries ask about the same
        // window.
        auto attributes = own(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr));
        auto frameAttributes = own(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, top), nullptr));
        auto geometry = own(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
        auto outer =
            own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, top), nullptr));
        // Translating (0, 0) to the root gives the client's position on screen even when it sits
        // inside a frame.
        auto onRoot = own(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, screen_->root, 0, 0),
            nullptr));
        if (!attributes || !frameAttributes || !geometry || !outer || !onRoot) {
            continue; // gone meanwhile
        }
        // outer is the top-level's geometry on the root, widened by its border on both sides: a
        // 100x50 frame with a 1-pixel border gives 102x52.
        found.append({window,
                      QRect(onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height),
                      attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                          frameAttributes->map_state == XCB_MAP_STATE_VIEWABLE,
                      QRect(outer->x, outer->y, outer->width + 2 * outer->border_width,
                            outer->height + 2 * outer->border_width)});
    }
    return found;
}

bool XDesktop::windowManagerRunning() {
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    auto atom = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr));
    if (!atom) {
        return false;
    }
    // A window manager gone leaves the root's property naming a window that is no more.
    const auto checkOf = [&](xcb_window_t window) -> std::optional<xcb_window_t> {
        auto property = own(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!property || xcb_get_property_value_length(property.get()) != 4) {
            return std::nullopt;
        }
        xcb_window_t named = XCB_NONE;
        std::memcpy(&named, xcb_get_property_value(property.get()), 4);
        return named;
    };
    // The named window's own property must name that same window. A nullopt from the second read
    // never equals a check that is set.
    const std::optional<xcb_window_t> check = checkOf(screen_->root);
    return check && checkOf(*check) == check;
}

std::optional<QRect> XDesktop::drawnExtents(xcb_window_t window) {
    auto extents = own(xcb_shape_query_extents_reply(
        connection_, xcb_shape_query_extents(connection_, window), nullptr));
    if (!extents) {
        return std::nullopt;
    }
    return QRect(extents->bounding_shape_extents_x, extents->bounding_shape_extents_y,
                 extents->bounding_shape_extents_width, extents->bounding_shape_extents_height);
}

// A failed request gives an empty list.
QList<xcb_atom_t> XDesktop::rootProperties() {
    QList<xcb_atom_t> found;
    auto list = own(xcb_list_properties_reply(
        connection_, xcb_list_properties(connection_, screen_->root), nullptr));
    if (list) {
        const xcb_atom_t* atoms = xcb_list_properties_atoms(list.get());
        found = QList<xcb_atom_t>(atoms, atoms + xcb_list_properties_atoms_length(list.get()));
    }
    return found;
}

void XDesktop::removeRootProperty(xcb_atom_t property) {
    xcb_delete_property(connection_, screen_->root, property);
    sync();
}

xcb_window_t XDesktop::focus() {
    auto reply =
        own(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return reply ? reply->focus : XCB_NONE;
}

// A grab that succeeds means no other client held the keyboard, so it is released and synced
// before the answer is false. Only ALREADY_GRABBED reads as held; other statuses, such as frozen
// or not viewable, and a failed request, give false.
bool XDesktop::keyboardHeld() {
    auto reply = own(
        xcb_grab_keyboard_reply(connection_,
                                xcb_grab_keyboard(connection_, 0, screen_->root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        sync();
        return false;
    }
    return reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

bool XDesktop::focusShielded() {
    const xcb_window_t window = focus();
    // No focus, or focus that follows the pointer over the root, leaves no window to look at.
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) {
        return false;
    }
    auto attributes = own(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    auto geometry =
        own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    // Both the input-only class and the whole screen's size are needed: 1920x1080 on a 1920x1080
    // screen counts, a smaller input-only window does not.
    return attributes && geometry && attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY &&
           QSize(geometry->width, geometry->height) == screenSize();
}

void XDesktop::setFocus(xcb_window_t window) {
    // POINTER_ROOT is the revert target: should the window go away, the focus falls back to the
    // pointer's root.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

// Read from the root, so whatever lies on top shows, frames included; the ~0 plane mask takes
// every plane. The length check wants width*height*4 bytes, so a 10x10 area must come back as
// exactly 400 bytes, or the image is null.
QImage XDesktop::grab(const QRect& area) {
    auto image = own(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, qint16(area.x()),
                      qint16(area.y()), quint16(area.width()), quint16(area.height()), ~0u),
        nullptr));
    // A 24-bit screen keeps its pixels in 32 bits, as QImage's RGB32 does.
    if (!image || image->depth != 24 ||
        xcb_get_image_data_length(image.get()) != area.width() * area.height() * 4) {
        return {};
    }
    // The QImage only points into the reply, which is freed on return; copy() gives it pixels of
    // its own.
    return QImage(xcb_get_image_data(image.get()), area.width(), area.height(),
                  QImage::Format_RGB32)
        .copy();
}

QImage XDesktop::grabWindow(xcb_window_t window, const QRect& area) {
    auto image = own(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, qint16(area.x()),
                      qint16(area.y()), quint16(area.width()), quint16(area.height()), ~0u),
        nullptr));
    // 24- and 32-bit windows both keep a pixel in 32 bits; the alpha byte is not looked at.
    if (!image || (image->depth != 24 && image->depth != 32) ||
        xcb_get_image_data_length(image.get()) != area.width() * area.height() * 4) {
        return {};
    }
    // Copied out as in grab, before the reply is freed.
    return QImage(xcb_get_image_data(image.get()), area.width(), area.height(),
                  QImage::Format_RGB32)
        .copy();
}

void XDesktop::click(quint8 button) {
    // fake syncs after each event, so the release reaches the server only once the press has been
    // handled.
    fake(XCB_BUTTON_PRESS, button);
    fake(XCB_BUTTON_RELEASE, button);
}

void XDesktop::moveTo(QPoint point) {
    // A motion event on the root moves the pointer to absolute root coordinates.
    fake(XCB_MOTION_NOTIFY, 0, point.x(), point.y());
}

void XDesktop::moveWindow(xcb_window_t window, QPoint topLeft) {
    const quint32 values[] = {quint32(topLeft.x()), quint32(topLeft.y())};
    // Values go in the order of the mask bits, x first.
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

// Its length comes from strlen. only_if_exists is 0, so an unknown name is created, and XCB_NONE
// comes back only when the request fails.
xcb_atom_t XDesktop::atom(const char* name) {
    auto reply = own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, quint16(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

// The ICCCM close request: a client message of type WM_PROTOCOLS, with the protocol atom in the
// first word and a time in the second.
bool XDesktop::requestClose(xcb_window_t window) {
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    if (protocols == XCB_NONE || deleteWindow == XCB_NONE) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // No propagation and an empty event mask: the server delivers it only to the client that made
    // the window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    sync();
    return true;
}

void XDesktop::key(quint32 keysym) {
    // The library returns a malloc'd list of codes, ended by XCB_NO_SYMBOL, which the caller
    // frees. Only the first code is pressed.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
    const quint8 code = codes ? codes[0] : 0;
    std::free(codes);
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
}

// Only a motion event uses the root and x, y; buttons and keys pass XCB_NONE, and their
// coordinates default to 0. XCB_CURRENT_TIME is XTest's zero delay.
void XDesktop::fake(quint8 type, quint8 detail, int x, int y) {
    xcb_test_fake_input(connection_, type, detail, XCB_CURRENT_TIME,
                        type == XCB_MOTION_NOTIFY ? screen_->root : XCB_NONE, qint16(x), qint16(y),
                        0);
    sync();
}

// GetInputFocus has a reply, so waiting for it flushes every request sent before it and returns
// only after the server has processed them. The reply itself is thrown away.
void XDesktop::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

} // namespace quillmere::test
