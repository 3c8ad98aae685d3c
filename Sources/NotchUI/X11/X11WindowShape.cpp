/*
 * Sets and reads a window's input and bounding shapes through the X Shape extension on the
 * application's connection. Each public call passes a shape kind to setShape or shape, which do
 * nothing where there is no connection, no native window or no extension. Regions are in the
 * widget's points and are scaled by its device pixel ratio on the way to the server and back;
 * setBoundingPixels skips the scaling. compositorRunning asks only whether screen 0's compositing
 * selection has an owner.
 */
#include "NotchUI/X11/X11WindowShape.h"

#include "NotchUI/X11/X11NativeWindow.h"

#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/X11Connection.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace quillmere {

namespace {

// xcb caches the extension data per connection, so only the first call can cost a round trip.
bool shapeAvailable(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_shape_id);
    return extension && extension->present;
}

// Edges are scaled rather than sizes, so neighbouring rectangles stay touching after truncation:
// at ratio 1.5 a 1-point rectangle at x 1 becomes x 1, right edge int(3) - 1 = 2, width 2, and its
// neighbour at x 2 starts at pixel 3.
std::vector<xcb_rectangle_t> rectangles(const QRegion& region, qreal ratio) {
    std::vector<xcb_rectangle_t> out;
    for (const QRect& r : region) {
        const QRect device(
            QPoint(int(r.x() * ratio), int(r.y() * ratio)),
            QPoint(int((r.right() + 1) * ratio) - 1, int((r.bottom() + 1) * ratio) - 1));
        // Narrowed to the protocol rectangle's 16-bit fields.
        out.push_back({qint16(device.x()), qint16(device.y()), quint16(device.width()),
                       quint16(device.height())});
    }
    return out;
}

// `region` in the window's points, or in its device pixels with `inPixels`. False where there is
// no window to shape.
bool setShape(QWidget* window, xcb_shape_kind_t kind, const std::optional<QRegion>& region,
              bool inPixels = false) {
    xcb_connection_t* connection = applicationConnection();
    const xcb_window_t id = nativeWindow(window);
    if (!connection || !id || !shapeAvailable(connection)) {
        return false;
    }
    if (!region) {
        // Setting pixmap None with SO_SET removes that kind's shape. An empty QRegion instead goes
        // below as zero rectangles, which leaves an empty shape: for input, no clicks at all.
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
    } else {
        const auto rects = rectangles(*region, inPixels ? 1.0 : window->devicePixelRatioF());
        // No order is claimed because QRegion's rectangles are passed as they come; the offsets
        // are zero.
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                             0, quint32(rects.size()), rects.data());
    }
    // Flushed so the shape applies now, not at Qt's next flush.
    xcb_flush(connection);
    return true;
}

// Reading back divides and truncates, so a shape set at a fractional ratio can read back changed:
// the 2 pixels at x 1 from ratio 1.5 read as x 0, width 1.
std::optional<QRegion> shape(QWidget* window, xcb_shape_kind_t kind) {
    xcb_connection_t* connection = applicationConnection();
    const xcb_window_t id = nativeWindow(window);
    if (!connection || !id || !shapeAvailable(connection)) {
        return std::nullopt;
    }
    xcb_shape_get_rectangles_reply_t* reply = xcb_shape_get_rectangles_reply(
        connection, xcb_shape_get_rectangles(connection, id, kind), nullptr);
    // A failed request gives nullopt, not an empty region.
    if (!reply) {
        return std::nullopt;
    }
    QRegion out;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
    const int count = xcb_shape_get_rectangles_rectangles_length(reply);
    const qreal ratio = window->devicePixelRatioF();
    for (int i = 0; i < count; ++i) {
        out += QRect(int(rects[i].x / ratio), int(rects[i].y / ratio), int(rects[i].width / ratio),
                     int(rects[i].height / ratio));
    }
    std::free(reply);
    return out;
}

} // namespace

void X11WindowShape::setInputRegion(QWidget* window, const QRegion& region) {
    setShape(window, XCB_SHAPE_SK_INPUT, region);
}

void X11WindowShape::setBoundingRegion(QWidget* window, const std::optional<QRegion>& region) {
    setShape(window, XCB_SHAPE_SK_BOUNDING, region);
}

bool X11WindowShape::setBoundingPixels(QWidget* window, const QRegion& pixels) {
    return setShape(window, XCB_SHAPE_SK_BOUNDING, pixels, true);
}

std::optional<QRegion> X11WindowShape::inputRegion(QWidget* window) {
    return shape(window, XCB_SHAPE_SK_INPUT);
}

std::optional<QRegion> X11WindowShape::boundingRegion(QWidget* window) {
    return shape(window, XCB_SHAPE_SK_BOUNDING);
}

bool X11WindowShape::compositorRunning() {
    xcb_connection_t* connection = applicationConnection();
    if (!connection) {
        return false;
    }
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const QByteArray name = "_NET_WM_CM_S0";
    // Only screen 0's selection is asked about; without an atom for the name, no one can own it.
    const xcb_atom_t selection = internX11Atom(connection, name, true);
    if (selection == XCB_NONE) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    // A failed request also reads as no compositor.
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

} // namespace quillmere
