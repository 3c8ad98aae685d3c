/*
 * Sets the properties window managers and compositors read on one widget's native window, through
 * the application's X connection. Atom names are interned on first use and cached per object.
 * `markAsPanel` sets the window type, the states and no shadow. `setBlurRegion` writes the blur
 * region in device pixels, skipping repeats. `blurOffered` asks whether the compositor announces
 * blur on the root. Each writer flushes itself, since no reply is awaited.
 */
#include "NotchUI/X11/X11WindowHints.h"

#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/X11Connection.h"

#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <vector>

namespace quillmere {

namespace {

// The blur-behind request and announcement of compositors that offer it.
constexpr char blurProperty[] = "_KDE_NET_WM_BLUR_BEHIND_REGION";

// The default screen's root, or none when the screen cannot be read.
xcb_window_t rootWindow(xcb_connection_t* connection) {
    const xcb_screen_t* screen = defaultScreen(connection);
    return screen ? screen->root : XCB_NONE;
}

} // namespace

X11WindowHints::X11WindowHints(QWidget* window) : window_(window) {}

xcb_atom_t X11WindowHints::atom(const char* name) {
    const QByteArray key(name);
    if (const auto it = atoms_.constFind(key); it != atoms_.constEnd()) {
        return *it;
    }
    // Only atoms the server gave are cached, so a failed intern is tried again on the next call.
    const xcb_atom_t value = internX11Atom(applicationConnection(), key);
    if (value != XCB_NONE) {
        atoms_.insert(key, value);
    }
    return value;
}

void X11WindowHints::setAtoms(const char* property, std::initializer_list<const char*> values) {
    xcb_connection_t* connection = applicationConnection();
    std::vector<xcb_atom_t> atoms;
    for (const char* value : values) {
        atoms.push_back(atom(value));
    }
    // REPLACE overwrites any values already there. No flush here: `markAsPanel`, which checked the
    // connection, flushes after all its writes.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window_->winId()),
                        atom(property), XCB_ATOM_ATOM, 32, quint32(atoms.size()), atoms.data());
}

void X11WindowHints::markAsPanel() {
    xcb_connection_t* connection = applicationConnection();
    if (!connection || !window_) {
        return;
    }
    const xcb_window_t id = xcb_window_t(window_->winId());
    // A dock is what compositors leave without a shadow of their own (the notch draws its own)
    // and what panels of this desktop call themselves.
    setAtoms("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    setAtoms("_NET_WM_STATE", {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                               "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    // No shadow, for compositors that follow this property rather than the window type.
    const quint32 noShadow = 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_COMPTON_SHADOW"),
                        XCB_ATOM_CARDINAL, 32, 1, &noShadow);
    // The requests wait in xcb's buffer until flushed, and nothing here reads a reply that would
    // send them.
    xcb_flush(connection);
}

void X11WindowHints::setBlurRegion(const std::optional<QRegion>& region) {
    xcb_connection_t* connection = applicationConnection();
    if (!connection || !window_ || !window_->windowHandle()) {
        return;
    }
    // `blurSet_` tells "never set" from "set to nullopt", so a first call with nullopt still
    // deletes the property once. Repeating the same region sends nothing.
    if (blurSet_ && blurRegion_ == region) {
        return;
    }
    blurSet_ = true;
    blurRegion_ = region;
    const xcb_window_t id = xcb_window_t(window_->winId());
    if (!region || region->isEmpty()) {
        // An empty value would blur the whole window: no value blurs nothing.
        xcb_delete_property(connection, id, atom(blurProperty));
        xcb_flush(connection);
        return;
    }
    const qreal ratio = window_->devicePixelRatioF();
    std::vector<quint32> values;
    for (const QRect& r : *region) {
        // The region is in logical pixels and the property in device pixels. With ratio 1.5, rect
        // (3,3) 5×5 scales to (4.5,4.5) 7.5×7.5, and `toAlignedRect` widens that to (4,4) 8×8,
        // covering every touched pixel.
        const QRect device =
            QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio).toAlignedRect();
        // Four cardinals per rectangle, in the order x, y, width, height.
        values.insert(values.end(), {quint32(device.x()), quint32(device.y()),
                                     quint32(device.width()), quint32(device.height())});
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(blurProperty),
                        XCB_ATOM_CARDINAL, 32, quint32(values.size()), values.data());
    xcb_flush(connection);
}

bool X11WindowHints::blurOffered() {
    xcb_connection_t* connection = applicationConnection();
    if (!connection) {
        return false;
    }
    // A compositor that blurs on request announces the property's name on the root window.
    const xcb_atom_t wanted = atom(blurProperty);
    // A failed reply counts as not offered.
    xcb_list_properties_reply_t* reply = xcb_list_properties_reply(
        connection, xcb_list_properties(connection, rootWindow(connection)), nullptr);
    if (!reply) {
        return false;
    }
    const xcb_atom_t* atoms = xcb_list_properties_atoms(reply);
    const int count = xcb_list_properties_atoms_length(reply);
    bool offered = false;
    // The loop stops at the first match.
    for (int i = 0; i < count && !offered; ++i) {
        offered = atoms[i] == wanted;
    }
    std::free(reply);
    return offered;
}

} // namespace quillmere
