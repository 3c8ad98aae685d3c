#pragma once

#include "NotchUI/Components/NotchShape.h"

#include <QPolygon>
#include <QRectF>
#include <QRegion>

namespace quillmere {

// The inside of the panel's outline in device pixels, and the band along its edge, as last
// worked out: the window's shape asks for them in every frame, and most frames (a page turn
// between pages of one height, a spring's last frames) leave the outline or at least its
// whole-pixel polygon as it was.
class OutlinePixels {
public:
    // The inside of the outline of `shape` in `rect` (points) at `ratio`, as finely as its device
    // pixels allow.
    const QRegion& region(const QRectF& rect, const NotchShape& shape, qreal ratio);
    // Of `region`, those near the edge, which a drawing may leave translucent.
    const QRegion& edge(const QRectF& rect, const NotchShape& shape, qreal ratio);
    // How often the region was worked out anew rather than kept from the last call (for tests).
    int made() const { return made_; }

private:
    QRectF rect_;
    NotchShape shape_;
    qreal ratio_ = 0;
    QPolygon polygon_;
    QRegion region_;
    int made_ = 0;
    // The band along the region's edge, as of the `edgeOf_`th region.
    QRegion edge_;
    int edgeOf_ = 0;
};

} // namespace quillmere
