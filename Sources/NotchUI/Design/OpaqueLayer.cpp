#include "NotchUI/Design/OpaqueLayer.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace quillmere::OpaqueLayer {

namespace {

// The engine fills a call's spans itself while it gets fewer than 96 of them; a band of this
// many full scanlines is one span each.
constexpr int bandRows = 48;

// x × a / 255 on each byte of a premultiplied pixel, rounded as the raster engine rounds.
inline QRgb byteMul(QRgb x, uint a) {
    uint low = (x & 0xff00ff) * a;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint high = ((x >> 8) & 0xff00ff) * a;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return high | low;
}

// The device pixels `bounds` (in `painter`'s coordinates) may touch, within its clip.
QRect deviceArea(const QPainter& painter, const QRectF& bounds) {
    const QTransform toDevice = painter.deviceTransform();
    QRect area = toDevice.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (painter.hasClipping()) {
        area &= toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    return area;
}

// A transparent layer over `area`, with a painter that draws into it as `painter` draws on its
// device.
QImage layerFor(const QRect& area) {
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    return layer;
}

void followTarget(QPainter& layerPainter, const QPainter& painter, const QRect& area) {
    layerPainter.setRenderHints(painter.renderHints());
    layerPainter.setTransform(painter.deviceTransform() *
                              QTransform::fromTranslate(-area.x(), -area.y()));
}

// The premultiplied colour the engine fills with for `color` at `painter`'s opacity: what one
// fully covered pixel over nothing turns into.
QRgb engineColor(const QPainter& painter, const QColor& color) {
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    QPainter p(&pixel);
    p.setOpacity(painter.opacity());
    p.fillRect(QRect(0, 0, 1, 1), color);
    p.end();
    return reinterpret_cast<const QRgb*>(pixel.constScanLine(0))[0];
}

// Lays `layer` over `painter`'s device with its top left at `area`'s, pixel for pixel.
void layOver(QPainter& painter, const QRect& area, const QImage& layer) {
    painter.save();
    painter.setOpacity(1);
    painter.setWorldTransform(QTransform());
    // What remains with no world transform: redirection and pixel ratio; undone, so the copy is
    // a plain translation.
    const QTransform base = painter.deviceTransform();
    painter.setWorldTransform(QTransform::fromTranslate(area.x(), area.y()) * base.inverted());
    painter.drawImage(QPointF(0, 0), layer);
    painter.restore();
}

} // namespace

void draw(QPainter& painter, const QRectF& bounds, const QColor& color,
          const std::function<void(QPainter&, const QColor&)>& shape) {
    if (color.alpha() == 0 || painter.opacity() <= 0) {
        return;
    }
    if (color.alpha() == 255 && painter.opacity() >= 1) {
        shape(painter, color);
        return;
    }
    const QRect area = deviceArea(painter, bounds);
    if (area.isEmpty()) {
        return;
    }
    QImage layer = layerFor(area);
    {
        QPainter p(&layer);
        followTarget(p, painter, area);
        shape(p, Qt::black);
    }
    // Each pixel: the colour times the shape's coverage there.
    const QRgb fill = engineColor(painter, color);
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const uint coverage = qAlpha(line[x]);
            line[x] = coverage == 255 ? fill : coverage == 0 ? 0 : byteMul(fill, coverage);
        }
    }
    layOver(painter, area, layer);
}

void fillPath(QPainter& painter, const QPainterPath& path, const QColor& color) {
    draw(painter, path.controlPointRect(), color,
         [&path](QPainter& p, const QColor& ink) { p.fillPath(path, ink); });
}

void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen) {
    const double reach = pen.widthF() / 2 + 1;
    draw(painter, path.controlPointRect().adjusted(-reach, -reach, reach, reach), pen.color(),
         [&path, &pen](QPainter& p, const QColor& ink) {
             QPen opaque = pen;
             opaque.setColor(ink);
             p.strokePath(path, opaque);
         });
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    draw(painter, rect, color, [&rect, radius](QPainter& p, const QColor& ink) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(rect, radius, radius);
    });
}

void fillPath(QPainter& painter, const QPainterPath& path, const QBrush& gradient) {
    const QRect area = deviceArea(painter, path.controlPointRect());
    if (area.isEmpty() || painter.opacity() <= 0) {
        return;
    }
    // The gradient alone over the whole layer, then each pixel times the path's coverage.
    QImage colours = layerFor(area);
    {
        QPainter p(&colours);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setOpacity(painter.opacity());
        QBrush brush = gradient;
        brush.setTransform(brush.transform() * painter.deviceTransform() *
                           QTransform::fromTranslate(-area.x(), -area.y()));
        for (int top = 0; top < colours.height(); top += bandRows) {
            p.fillRect(QRect(0, top, colours.width(), std::min(bandRows, colours.height() - top)),
                       brush);
        }
    }
    QImage layer = layerFor(area);
    {
        QPainter p(&layer);
        followTarget(p, painter, area);
        p.fillPath(path, Qt::black);
    }
    for (int y = 0; y < layer.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
        const auto* source = reinterpret_cast<const QRgb*>(colours.constScanLine(y));
        for (int x = 0; x < layer.width(); ++x) {
            const uint coverage = qAlpha(line[x]);
            line[x] = coverage == 255 ? source[x]
                      : coverage == 0 ? 0
                                      : byteMul(source[x], coverage);
        }
    }
    layOver(painter, area, layer);
}

} // namespace quillmere::OpaqueLayer
