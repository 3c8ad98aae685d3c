#include "NotchUI/Components/NotchOutline.h"

#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr int partsTile = 64; // small: parts are made anew while the shape moves

// Draws a shape in `color` over `target` (in device pixels) through `draw`, which is given the
// painter to use, already transformed by `transform`, and an opaque colour. A translucent colour
// is drawn opaque into `layer` and laid over at its opacity, only within `areas`, which must
// hold the whole shape: the raster engine hands large translucent fills and strokes to its
// thread pool, and a frame must not wait for other threads.
template <typename Draw>
void drawInColor(QPainter& target, QImage& layer, const QRegion& areas, const QTransform& transform,
                 const QColor& color, Draw draw) {
    if (color.alpha() == 0) {
        return;
    }
    QColor opaque = color;
    opaque.setAlphaF(1);
    // `target` draws in device pixels through its own transform, which the shape's adds to.
    const QTransform pixels = target.transform();
    if (color.alpha() == 255) {
        target.setTransform(transform * pixels);
        draw(target, opaque);
        target.setTransform(pixels);
        return;
    }
    {
        QPainter painter(&layer);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& area : areas) {
            painter.fillRect(area, Qt::transparent);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRegion(areas);
        painter.setTransform(transform);
        draw(painter, opaque);
    }
    target.setOpacity(color.alphaF());
    for (const QRect& area : areas) {
        target.drawImage(area.topLeft(), layer, area);
    }
    target.setOpacity(1);
}

// `stroke` laid over the opaque `fill`.
QColor strokeOver(const QColor& stroke, const QColor& fill) {
    const double a = stroke.alphaF();
    return QColor::fromRgbF(float(stroke.redF() * a + fill.redF() * (1 - a)),
                            float(stroke.greenF() * a + fill.greenF() * (1 - a)),
                            float(stroke.blueF() * a + fill.blueF() * (1 - a)));
}

// Whether `pixels` (device pixels) lie wholly inside the outline of `shape` in `rect`, clear of
// its antialiased edge and its stroke: the rectangle down to where the bottom corners begin, and
// between the bottom corners down to the bottom edge.
bool insideFill(const QRectF& rect, const NotchShape& shape, const NotchOutline::Style& style,
                qreal ratio, const QRect& pixels) {
    const double edge = style.strokeWidth > 0 ? NotchOutline::strokeReach(style.strokeWidth) : 1;
    const double b = std::max(0.0, shape.bottomRadius);
    const QRectF inner = rect.adjusted(edge, edge, -edge, -edge);
    const auto holds = [&](const QRectF& area) {
        return QRectF(area.topLeft() * ratio, area.size() * ratio).contains(QRectF(pixels));
    };
    return !pixels.isEmpty() &&
           (holds(inner.adjusted(0, 0, 0, -b)) || holds(inner.adjusted(b, 0, -b, 0)));
}

// The device pixels of `rect` (points) under `transform`, whole ones.
QRect devicePixels(const QTransform& transform, const QRectF& rect) {
    return transform.mapRect(rect).toAlignedRect();
}

// Whether `value` lies on a whole number, as far as doubles tell.
bool isWhole(double value) {
    return std::abs(value - std::round(value)) < 1e-6;
}

} // namespace

void NotchOutline::drawPath(QPainter& painter, QImage& layer, const QRectF& rect,
                            const NotchShape& shape, const Style& style, qreal ratio,
                            const QRect& pixels) {
    const QTransform toDevice = QTransform::fromScale(ratio, ratio);
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = shape.path(rect);
    const double t = shape.topRadius;
    const double b = shape.bottomRadius;
    // A point around the outline holds its antialiased edge.
    const QRectF outline = path.boundingRect().adjusted(-1, -1, 1, 1);
    const QRect outlinePixels = devicePixels(toDevice, outline) & pixels;
    const auto stroke = [&](QPainter& p, const QColor& color) {
        QPen pen(color, style.strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(miterLimit);
        p.strokePath(path, pen);
    };
    // The stroke lies along the edges only: the bands along the top, the sides and the bottom
    // with their corners.
    QRegion bands;
    if (style.strokeWidth > 0) {
        const double reach = strokeReach(style.strokeWidth);
        for (const QRectF& band :
             {QRectF(rect.left() - t - reach, rect.top() - reach, rect.width() + 2 * (t + reach),
                     t + 2 * reach),
              QRectF(rect.left() - reach, rect.top(), b + 2 * reach, rect.height() + reach),
              QRectF(rect.right() - b - reach, rect.top(), b + 2 * reach, rect.height() + reach),
              QRectF(rect.left(), rect.bottom() - b - reach, rect.width(), b + 2 * reach)}) {
            bands += devicePixels(toDevice, band);
        }
        bands &= pixels;
    }
    if (style.filledUnder && style.fill.alpha() == 255) {
        // Whole pixels: far cheaper than the antialiased path. Over the opaque colour the
        // translucent stroke is the opaque colour of the two mixed, antialiased alike, and is
        // drawn straight, with no layer for it.
        painter.save();
        painter.setClipRect(outlinePixels, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(outlinePixels, style.fill);
        if (!bands.isEmpty() && style.stroke.alpha() > 0) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(toDevice * painter.transform());
            stroke(painter, strokeOver(style.stroke, style.fill));
        }
        painter.restore();
        return;
    }
    drawInColor(painter, layer, QRegion(outlinePixels), toDevice, style.fill,
                [&](QPainter& p, const QColor& color) { p.fillPath(path, color); });
    if (!bands.isEmpty()) {
        drawInColor(painter, layer, bands, toDevice, style.stroke, stroke);
    }
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

const NotchOutline::Parts& NotchOutline::parts(const NotchShape& shape, const Style& style,
                                               qreal ratio) {
    if (!parts_.image.isNull() && parts_.shape == shape && parts_.style == style &&
        parts_.ratio == ratio) {
        return parts_;
    }
    ++made_;
    const double t = std::max(0.0, shape.topRadius);
    const double b = std::max(0.0, shape.bottomRadius);
    const double reach = strokeReach(style.strokeWidth);
    // The middle row and column lie clear of the corners, their flares and the stroke's reach,
    // with a pixel to spare.
    const int side = int(std::ceil(2 * (std::max(t, b) + reach + 2) * ratio));
    const QPoint padding(int(std::ceil((t + reach + 1) * ratio)),
                         int(std::ceil((reach + 1) * ratio)));
    QImage image(side + 2 * padding.x(), side + 2 * padding.y(),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QImage layer(image.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        const QRectF rect(QPointF(padding) / ratio, QSizeF(side, side) / ratio);
        drawPath(painter, layer, rect, shape, style, ratio, image.rect());
    }
    parts_.shape = shape;
    parts_.style = style;
    parts_.ratio = ratio;
    parts_.side = side;
    parts_.padding = padding;
    parts_.image =
        StretchedParts(std::move(image), padding + QPoint(side / 2, side / 2), partsTile);
    return parts_;
}

void NotchOutline::draw(QPainter& painter, QImage& layer, const QRectF& rect,
                        const NotchShape& shape, const Style& style, qreal ratio,
                        const QRect& pixels) {
    if (rect.isEmpty() || ratio <= 0) {
        return;
    }
    if (style.filledUnder && style.fill.alpha() == 255 &&
        insideFill(rect, shape, style, ratio, pixels)) {
        // A frame of something inside the panel (an equalizer's) costs a fill.
        painter.fillRect(pixels, style.fill);
        return;
    }
    const QRectF device(rect.topLeft() * ratio, rect.size() * ratio);
    const bool whole = isWhole(device.left()) && isWhole(device.top()) && isWhole(device.width()) &&
                       isWhole(device.height());
    if (!whole) {
        drawPath(painter, layer, rect, shape, style, ratio, pixels);
        return;
    }
    const Parts& made = parts(shape, style, ratio);
    const QSize stretch(int(std::round(device.width())) - made.side,
                        int(std::round(device.height())) - made.side);
    if (stretch.width() < 0 || stretch.height() < 0) {
        drawPath(painter, layer, rect, shape, style, ratio, pixels);
        return;
    }
    const QPoint at =
        QPoint(int(std::round(device.left())), int(std::round(device.top()))) - made.padding;
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (style.fill.alpha() == 255) {
        // The opaque middle is filled rather than copied.
        const QRect middle = made.image.middleArea(at, stretch);
        made.image.draw(painter, at, stretch, QRegion(middle), pixels);
        painter.fillRect(middle & pixels, style.fill);
    } else {
        made.image.draw(painter, at, stretch, {}, pixels);
    }
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

} // namespace quillmere
