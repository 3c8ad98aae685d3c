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

void PanelCanvas::clear(const QRect& pixels) {
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(pixels & canvas_.rect(), Qt::transparent);
}

void PanelCanvas::render(const PanelDrawing& drawing, const NotchShape& openShape,
                         const QRegion& edge) {
    QPainter painter(&canvas_);
    painter.setClipRect(drawing.pixels);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(drawing.pixels, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    draw(painter, drawing, openShape, edge);
}

void PanelCanvas::draw(QPainter& painter, const PanelDrawing& drawing, const NotchShape& openShape,
                       const QRegion& edge) {
    const qreal ratio = drawing.ratio;
    if (drawing.shadow > 0) {
        shadow_.setPartsShape(openShape);
        // What an opaque fill will hide of the shadow is left out.
        shadow_.draw(painter, drawing.rect, drawing.shape, drawing.shadow, ratio, QPoint(),
                     drawing.fill.alpha() == 255);
    }
    outline_.draw(painter, layer_, drawing.rect, drawing.shape,
                  {drawing.fill, drawing.stroke, drawing.strokeWidth}, ratio, drawing.pixels);
    if (!drawing.opaqueEdge) {
        return;
    }
    // The outline's antialiased edge goes over the panel's colour, not over the black the
    // screen makes of the missing alpha. Only the band along the edge is filled: the inside is
    // opaque already, and is most of the panel's pixels.
    const QRegion opaque = edge & drawing.pixels;
    if (!opaque.isEmpty()) {
        painter.save();
        painter.setClipRegion(opaque, Qt::IntersectClip);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(opaque.boundingRect(), drawing.fill);
        painter.restore();
    }
}

} // namespace quillmere
