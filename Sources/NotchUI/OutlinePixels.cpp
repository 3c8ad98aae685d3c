/*
 * Keeps the last device-pixel region of the outline, and returns it as is while rect, shape and
 * ratio all repeat.
 */
#include "NotchUI/OutlinePixels.h"

#include <QTransform>

#include <utility>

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
    // New inputs that round to the same polygon keep the old region and leave made_ unchanged.
    if (made_ == 0 || polygon != polygon_) {
        // The region is made from the polygon alone.
        region_ = QRegion(polygon);
        polygon_ = std::move(polygon);
        ++made_;
    }
    return region_;
}

} // namespace quillmere
