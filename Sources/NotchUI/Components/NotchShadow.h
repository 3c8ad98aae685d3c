#pragma once

#include "NotchUI/Components/NotchShape.h"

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
    // A blurred outline cut into parts: the whole image, the pixel whose row and column repeat,
    // and that column, that row and that pixel repeated into tiles.
    struct Pieces {
        QImage image; // premultiplied black
        QPoint middle;
        QImage columns; // `tile` copies of the middle column side by side
        QImage rows;    // `tile` copies of the middle row, one under the other
        QImage centre;  // the middle pixel, `tile` by `tile`

        Pieces() = default;
        Pieces(QImage blurred, const QPoint& middle);
    };

    // The blurred outline of `shape` in a rectangle of `size`, at the device pixels of `ratio`.
    static QImage blurred(const QSizeF& size, const NotchShape& shape, qreal ratio);
    // The side of the square outline the parts are cut from.
    static double partsSide(const NotchShape& shape);
    // `pieces` at `at` (device pixels), made `stretch` larger by repeating the middle row and
    // column, except where `covered`.
    static void drawStretched(QPainter& painter, const Pieces& pieces, const QPoint& at,
                              const QSize& stretch, const QRegion& covered);

    NotchShape partsShape_{10, 24};
    struct {
        NotchShape shape;
        qreal ratio = 0;
        Pieces pieces;
    } parts_;
};

} // namespace quillmere
