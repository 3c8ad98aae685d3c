#pragma once

#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/Components/StretchedParts.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>

class QPainter;

namespace quillmere {

// The panel's fill and the thin line along its outline.
//
// A panel in motion changes its size every frame, and laying a large antialiased path and its
// stroke out anew costs several steady frames. An outline whose rectangle lies on whole device
// pixels is therefore laid out of parts made once for a shape, a style and a pixel density: the
// outline drawn at a small size, its middle row and column repeated to the size wanted. Pixel
// for pixel it is the outline drawn whole. Other outlines are drawn from the path.
class NotchOutline {
public:
    struct Style {
        QColor fill;
        QColor stroke;
        double strokeWidth = 0; // points; none without
        // An opaque fill also lies under the antialiased edge, out to the outline's bounding
        // box, non-antialiased: for a window cut to the outline's device pixels, where a pixel
        // the edge leaves translucent would show dark, and nothing beyond the outline shows.
        bool filledUnder = false;
        friend bool operator==(const Style&, const Style&) = default;
    };

    static constexpr double miterLimit = 10;
    // How far the stroke may reach beyond the outline in points, where a flare's tip turns back
    // along the top edge, and a point more for its antialiased edge.
    static double strokeReach(double strokeWidth) { return miterLimit * strokeWidth + 1; }

    // Draws `shape` in `rect` (points) in `style`. `painter` draws in device pixels: a point `p`
    // lies at `p * ratio`. `layer`, an image as large as the painter's device, holds translucent
    // colours on their way. Nothing is drawn through it outside `pixels` (device pixels), and
    // under an opaque fill nothing at all, but for the stroke where it crosses them.
    void draw(QPainter& painter, QImage& layer, const QRectF& rect, const NotchShape& shape,
              const Style& style, qreal ratio, const QRect& pixels);
    // The same drawn from the path, at any size and position.
    static void drawPath(QPainter& painter, QImage& layer, const QRectF& rect,
                         const NotchShape& shape, const Style& style, qreal ratio,
                         const QRect& pixels);

    // How many times parts were made (for tests).
    int partsMade() const { return made_; }

private:
    struct Parts {
        NotchShape shape;
        Style style;
        qreal ratio = 0;
        int side = 0;   // device pixels of the outline's rectangle the parts hold
        QPoint padding; // device pixels around that rectangle
        StretchedParts image;
    };
    const Parts& parts(const NotchShape& shape, const Style& style, qreal ratio);

    Parts parts_;
    int made_ = 0;
};

} // namespace quillmere
