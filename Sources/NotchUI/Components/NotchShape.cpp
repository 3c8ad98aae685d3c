/*
 * Builds the notch outline as one closed path of quadratic corners for a given rectangle, and
 * blends two shapes' radii for animation.
 */
#include "NotchUI/Components/NotchShape.h"

#include "NotchUI/Design/Finite.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

QPainterPath NotchShape::path(const QRectF& rect) const {
    const double minX = rect.left();
    const double maxX = rect.right();
    const double minY = rect.top();
    const double maxY = rect.bottom();
    const double w = rect.width();
    const double h = rect.height();
    // The top radius is held to half the height and the bottom one to half the width and to the
    // height the top leaves, so no corners overlap; for a 100×30 rect with radii 20 and 24, t = 15
    // and b = min(50, 24, 15) = 15.
    const double t = std::max(0.0, std::min(h / 2, finiteOrZero(topRadius)));
    const double b = std::max(0.0, std::min({w / 2, finiteOrZero(bottomRadius), h - t}));

    QPainterPath path;
    // The path starts t left of the rectangle on the top edge, with the top-left corner as control
    // point, which makes the corner flare outwards.
    path.moveTo(minX - t, minY);
    path.quadTo(minX, minY, minX, minY + t);
    path.lineTo(minX, maxY - b);
    path.quadTo(minX, maxY, minX + b, maxY);
    path.lineTo(maxX - b, maxY);
    path.quadTo(maxX, maxY, maxX, maxY - b);
    path.lineTo(maxX, minY + t);
    path.quadTo(maxX, minY, maxX + t, minY);
    path.closeSubpath();
    return path;
}

// The fraction is not clamped: 0 gives this shape, 1 gives `to`, and 0.25 from 10 to 20 gives
// 12.5.
NotchShape NotchShape::interpolated(const NotchShape& to, double fraction) const {
    return {topRadius + (to.topRadius - topRadius) * fraction,
            bottomRadius + (to.bottomRadius - bottomRadius) * fraction};
}

} // namespace quillmere
