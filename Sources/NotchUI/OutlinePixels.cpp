#include "NotchUI/OutlinePixels.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quillmere {

const QRegion& OutlinePixels::region(const QRectF& rect, const NotchShape& shape, qreal ratio) {
    if (made_ > 0 && rect_ == rect && shape_ == shape && ratio_ == ratio) {
        return region_;
    }
    QPolygon polygon =
        QTransform::fromScale(ratio, ratio).map(shape.path(rect)).toFillPolygon().toPolygon();
    rect_ = rect;
    shape_ = shape;
    ratio_ = ratio;
    if (made_ == 0 || polygon != polygon_) {
        // The region is made from the polygon alone.
        region_ = QRegion(polygon);
        polygon_ = std::move(polygon);
        ++made_;
    }
    return region_;
}

const QRegion& OutlinePixels::edge(const QRectF& rect, const NotchShape& shape, qreal ratio) {
    const QRegion& pixels = region(rect, shape, ratio);
    if (edgeOf_ == made_) {
        return edge_;
    }
    // Inside the outline the fill is opaque already. Only a band along its edge can lack alpha:
    // the antialiased pixel, and the distance a drawing in motion lies off the exact outline (its
    // rectangle snapped to whole device pixels, its radii to quarter points) and the region's
    // polygon rounds by. What is left out is the panel's rectangle drawn in by that band, without
    // its bottom corners: the inside of the straight edges, where the flares and the corners'
    // curves do not reach. Two rectangles cut from the region cost little in every frame.
    const int band = int(std::ceil(ratio)) + 3;
    const int left = int(std::ceil(rect.left() * ratio)) + band;
    const int right = int(std::floor(rect.right() * ratio)) - band;
    const int top = int(std::ceil(rect.top() * ratio)) + band;
    const int bottom = int(std::floor(rect.bottom() * ratio)) - band;
    const int corner = int(std::ceil(std::max(0.0, shape.bottomRadius) * ratio));
    QRegion inside;
    if (right > left && bottom - corner > top) {
        inside += QRect(left, top, right - left, bottom - corner - top);
    }
    if (right - corner > left + corner && bottom > top) {
        inside += QRect(left + corner, top, right - left - 2 * corner, bottom - top);
    }
    edge_ = pixels - inside;
    edgeOf_ = made_;
    return edge_;
}

} // namespace quillmere
