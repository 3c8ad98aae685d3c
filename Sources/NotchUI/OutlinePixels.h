#pragma once

#include "NotchUI/Components/NotchShape.h"

#include <QPolygon>
#include <QRectF>
#include <QRegion>

namespace quillmere {

// The inside of the panel's outline in device pixels, as last worked out: the window's shape asks
// for it in every frame, and most frames (a page turn
// between pages of one height, a spring's last frames) leave the outline or at least its
// whole-pixel polygon as it was.
class OutlinePixels {
public:
    // The inside of the outline of `shape` in `rect` (points) at `ratio`, as finely as its device
    // pixels allow.
    const QRegion& region(const QRectF& rect, const NotchShape& shape, qreal ratio);
    // How often the region was worked out anew rather than kept from the last call (for tests).
    int made() const { return made_; }

private:
    QRectF rect_;
    NotchShape shape_;
    qreal ratio_ = 0;
    QPolygon polygon_;
    QRegion region_;
    int made_ = 0;
};

} // namespace quillmere
