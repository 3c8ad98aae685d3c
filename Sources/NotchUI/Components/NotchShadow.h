#pragma once

#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/Components/StretchedParts.h"

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

class QPainter;

namespace quillmere {

// The soft black shadow that the open panel casts: its outline blurred by 22 points, 10 points
// lower. The blur works on a quarter of the size and is scaled up to the device pixels.
//
// A panel in motion changes its size every frame, so the shadow is not blurred per size: it is
// laid out of parts made once for a shape and a pixel density: the four corners, and the edges
// and the middle repeated along their length (or cut short for an outline smaller than the
// parts). Every part is copied pixel for pixel; nothing is blurred or scaled per frame.
class NotchShadow {
public:
    static constexpr double radius = 22;
    static constexpr double offset = 10; // downwards

    // How far the shadow reaches beyond the outline's rectangle on each side, before the offset.
    static double margin(const NotchShape& shape);
    // Where the shadow of the outline in `rect` lies.
    static QRectF area(const QRectF& rect, const NotchShape& shape);
    // Everything that `draw` may touch for the outline in `rect`.
    QRectF bounds(const QRectF& rect, const NotchShape& shape) const;

    // The shape the parts are made for: the panel's shape when open.
    void setPartsShape(const NotchShape& shape);

    // Draws the shadow of `shape` in `rect` at `opacity`. `painter` draws in device pixels
    // (no transform); a point `p` lies at `p * ratio - origin` there. With `coveredFill` what an
    // opaque fill of the outline will hide is left out.
    void draw(QPainter& painter, const QRectF& rect, const NotchShape& shape, double opacity,
              qreal ratio, const QPoint& origin, bool coveredFill = false);

    // The parts' image, made anew when the shape or the density changed (for tests).
    const QImage& parts(qreal ratio);

private:
    // The blurred outline of `shape` in a rectangle of `size`, at the device pixels of `ratio`.
    static QImage blurred(const QSizeF& size, const NotchShape& shape, qreal ratio);
    // The side of the square outline the parts are cut from.
    static double partsSide(const NotchShape& shape);
    NotchShape partsShape_{10, 24};
    struct {
        NotchShape shape;
        qreal ratio = 0;
        StretchedParts pieces;
    } parts_;
};

} // namespace quillmere
