#include "NotchUI/PanelCanvas.h"

#include <QPainter>

namespace quillmere {

bool PanelCanvas::prepare(const QSize& pixels, qreal ratio) {
    if (canvas_.size() == pixels && ratio_ == ratio) {
        return false;
    }
    canvas_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    ratio_ = ratio;
    ++made_;
    return true;
}

void PanelCanvas::release() {
    if (canvas_.isNull()) {
        return;
    }
    canvas_ = QImage();
    layer_ = QImage();
    ratio_ = 0;
}

void PanelCanvas::clear(const QRect& pixels) {
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(pixels & canvas_.rect(), Qt::transparent);
}

void PanelCanvas::render(const PanelDrawing& drawing, const NotchShape& openShape) {
    QPainter painter(&canvas_);
    painter.setClipRect(drawing.pixels);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(drawing.pixels, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    draw(painter, drawing, openShape);
}

void PanelCanvas::draw(QPainter& painter, const PanelDrawing& drawing, const NotchShape& openShape,
                       const QRect& within) {
    const qreal ratio = drawing.ratio;
    if (drawing.shadow > 0) {
        shadow_.setPartsShape(openShape);
        // What an opaque fill will hide of the shadow is left out.
        shadow_.draw(painter, drawing.rect, drawing.shape, drawing.shadow, ratio, QPoint(),
                     drawing.fill.alpha() == 255);
    }
    // Without a compositor the screen shows what a pixel lacks of full alpha as black: the
    // antialiased edge of an opaque panel then lies over the panel's colour.
    outline_.draw(painter, layer_, drawing.rect, drawing.shape,
                  {drawing.fill, drawing.stroke, drawing.strokeWidth, drawing.opaqueEdge}, ratio,
                  within.isNull() ? drawing.pixels : within & drawing.pixels);
}

} // namespace quillmere
