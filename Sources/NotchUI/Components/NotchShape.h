#pragma once

#include <QPainterPath>
#include <QRectF>

#include <utility>

namespace quillmere {

// The outline of the notch and of the panel that grows out of it: a rectangle hanging from the
// top edge whose bottom corners are rounded inwards and whose top corners flare outwards, so the
// black shape melts into the screen's edge. All corners are quadratic curves. The outline
// extends `topRadius` beyond the rectangle on both sides along the top edge.
struct NotchShape {
    double topRadius = 0;
    double bottomRadius = 0;

    // The outline for `rect` (y grows downwards; the top edge touches the screen's edge).
    QPainterPath path(const QRectF& rect) const;

    // The two radii as one animatable pair.
    std::pair<double, double> animatableData() const { return {topRadius, bottomRadius}; }
    void setAnimatableData(std::pair<double, double> data) {
        topRadius = data.first;
        bottomRadius = data.second;
    }

    // Both radii moved `fraction` of the way from this shape to `to`.
    NotchShape interpolated(const NotchShape& to, double fraction) const;

    friend bool operator==(const NotchShape&, const NotchShape&) = default;
};

} // namespace quillmere
