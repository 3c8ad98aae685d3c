#pragma once

#include <QRectF>
#include <QSizeF>

namespace quillmere {

// Where the notch sits on one screen.
//
// Coordinates are Qt's global screen coordinates: origin at the top left of the virtual desktop,
// y growing downwards, one unit per device-independent pixel. The notch rectangle starts at the top
// of the screen's free area (the screen's top edge where no top bar is kept free) and reaches
// down by its height. NotchGeometry::metrics(...) is the one place that derives a notch rectangle
// from a screen.
struct NotchMetrics {
    QRectF screenFrame;
    QRectF notchRect;
    // A notch taken from the display's own description; false for the drawn one, which is the
    // only kind Linux displays have.
    bool hasPhysicalNotch = false;

    QSizeF notchSize() const { return notchRect.size(); }
    // The notch's horizontal middle, where the panel is centred.
    double centerX() const { return notchRect.center().x(); }
    // Where the panel hangs from: the notch's top edge.
    double topY() const { return notchRect.top(); }

    // The fallback when no screen can be read: a 1470 × 956 screen at the origin with a notch of
    // 179 × 32 centred at its top, so at x 645.5 and y 0.
    static NotchMetrics reference();

    // Exact comparison of both rectangles (QRectF's own == is fuzzy) and the flag.
    friend bool operator==(const NotchMetrics& a, const NotchMetrics& b);
};

} // namespace quillmere
