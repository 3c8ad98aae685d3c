#pragma once

#include "NotchUI/Components/NotchOutline.h"
#include "NotchUI/Components/NotchShadow.h"
#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/PanelDrawing.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

class QPainter;

namespace quillmere {

// Draws the panel's shadow, fill and outline, and keeps an image of the view's device pixels
// they are drawn on once, for frames to copy from until the drawing changes.
class PanelCanvas {
public:
    // Makes the image `pixels` large for `ratio`, unless it is already; true when it was made
    // anew, with nothing drawn on it yet.
    bool prepare(const QSize& pixels, qreal ratio);
    const QImage& image() const { return canvas_; }
    // Lets the image go, until `prepare` makes it again.
    void release();
    // How often the image was made (for tests).
    int made() const { return made_; }

    // Clears `pixels` (device pixels, on the image).
    void clear(const QRect& pixels);
    // Draws `drawing` onto the image, anew. `openShape` as for `draw`.
    void render(const PanelDrawing& drawing, const NotchShape& openShape);
    // Draws `drawing` with `painter`, which draws in the view's device pixels over clear ones.
    // `openShape` is the panel's shape when open, which the shadow's parts are made for. The
    // fill and outline of an opaque edge are drawn only within `within` (device pixels), when
    // it is not null.
    void draw(QPainter& painter, const PanelDrawing& drawing, const NotchShape& openShape,
              const QRect& within = {});

    // Everything the shadow of the outline in `rect` may touch.
    QRectF shadowBounds(const QRectF& rect, const NotchShape& shape) const {
        return shadow_.bounds(rect, shape);
    }

private:
    NotchShadow shadow_;
    NotchOutline outline_;
    // What was drawn last, and a layer as large for its translucent parts.
    QImage canvas_;
    QImage layer_;
    qreal ratio_ = 0;
    int made_ = 0;
};

} // namespace quillmere
