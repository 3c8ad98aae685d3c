/*
 * Paints a progress ring in two layers. The dim track comes from a bitmap cached per side and
 * pixel ratio and copied at each paint. A live arc in the caller's colour is then stroked over it
 * from twelve o'clock, clockwise.
 */
#include "NotchUI/Activities/ProgressRing.h"

#include "NotchUI/Design/Palette.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double lineWidth = 2;

// The dim track circle, rendered once per size and pixel ratio: filling a translucent ring is
// slow on the raster engine, and the track never changes.
QImage trackImage(double side, qreal ratio) {
    // Keyed by side and device pixel ratio, so a screen at another scale gets its own sharp track.
    static QHash<QPair<double, qreal>, QImage> cache;
    const auto key = qMakePair(side, ratio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    // The stroke reaches half a line width beyond the circle on every side. With side 20 and ratio
    // 2, the extent is 22 and the image is 44 pixels square.
    const double extent = side + lineWidth;
    const int pixels = static_cast<int>(std::ceil(extent * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(lineWidth / 2, lineWidth / 2, side, side);
    QPainterPath ring;
    // With the odd-even rule, the outer ellipse (grown by half a line) minus the inner one (shrunk
    // by half) leaves a band of lineWidth centred on the circle, the same footprint as the arc's
    // stroke.
    ring.setFillRule(Qt::OddEvenFill);
    const double half = lineWidth / 2;
    ring.addEllipse(circle.adjusted(-half, -half, half, half));
    ring.addEllipse(circle.adjusted(half, half, -half, -half));
    painter.fillPath(ring, Palette::OnDark::track());
    painter.end();
    cache.insert(key, image);
    return image;
}

} // namespace

void paintProgressRing(QPainter& painter, const QRectF& box, double side, double share,
                       const QColor& color) {
    const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // A NaN or infinite share draws no arc; 1.4 draws the full circle.
    const double clamped = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The track image holds its circle at (1, 1), so it is placed half a line up and left of the
    // circle.
    painter.drawImage(circle.topLeft() - QPointF(lineWidth / 2, lineWidth / 2),
                      trackImage(side, ratio));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, static_cast<int>(std::lround(-clamped * 360 * 16)));
    painter.restore();
}

} // namespace quillmere
