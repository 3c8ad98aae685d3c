#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillmere {

// Draws symbols of the `SymbolTable`, tinted with one colour. A symbol of size s fills an s × s
// square, as a glyph of an s-pixel font would. Rendered images are cached by name, size, colour
// and device pixel ratio, so repainting costs one image blit. Main thread only.
class SymbolIcon {
public:
    // The symbol `name` (the fallback icon for an unknown name) in a square of `size` points
    // centred in `rect`, snapped to whole device pixels.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, double size,
                      const QColor& color);

    // The tinted symbol as an image of ceil(size × ratio) pixels a side, with that device pixel
    // ratio. A null image for a size that is not positive.
    static QImage image(const QString& name, double size, const QColor& color, qreal ratio);
};

} // namespace quillmere
