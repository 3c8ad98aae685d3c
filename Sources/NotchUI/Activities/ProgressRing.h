#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace quillmere {

// The ring of the timer and battery readings beside the cut-out: a dim track circle of `side`
// points and, over it, an arc of `share` of the circle from the top, clockwise, with round caps.
// Both are stroked 2 points wide on the circle, centred in `box`.
void paintProgressRing(QPainter& painter, const QRectF& box, double side, double share,
                       const QColor& color);

} // namespace quillmere
