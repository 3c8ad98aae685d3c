#pragma once

#include <functional>

class QBrush;
class QColor;
class QPainter;
class QPainterPath;
class QPen;
class QRectF;

namespace quillmere {

// Translucent shapes that the raster engine fills on the painting thread. It hands translucent
// and gradient fills of more than a few dozen scanlines to its thread pool, and on a busy machine
// a frame waiting for those threads costs far more than the fill itself. Here the shape's
// coverage is drawn in an opaque colour into a layer of its own pixels, the layer is coloured
// from it as the engine would colour the shape, and laid over as an untransformed image copy:
// the same pixels (a gradient within one level), all on this thread. Opaque shapes are drawn
// directly. The painter's opacity counts like the colour's. A layer is laid over in one copy only
// under no clip or a rectangular one, as while a widget paints.
namespace OpaqueLayer {

// Draws a shape in `color` through `shape`, which gets the painter to use (transformed as
// `painter` is) and the colour to draw in, and must stay inside `bounds` (in `painter`'s
// coordinates).
void draw(QPainter& painter, const QRectF& bounds, const QColor& color,
          const std::function<void(QPainter&, const QColor&)>& shape);

void fillPath(QPainter& painter, const QPainterPath& path, const QColor& color);
void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen);
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color);
// `path` filled with a gradient brush, whose scanlines are filled in bands small enough for the
// engine to keep them. The gradient's colours may differ from the engine's own fill by one level.
void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& gradient);

} // namespace OpaqueLayer

} // namespace quillmere
