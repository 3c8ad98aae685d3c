/*
 * Renders SymbolTable symbols into tinted square images. image validates the size and ratio, then
 * looks the result up in a process-wide cache keyed by name, pixel side and colour. On a miss it
 * calls render, which stacks each layer's SVG at its grid frame, clears badge gaps, clips partial
 * icons and then floods the drawn coverage with the colour. paint fetches the image at its
 * device's pixel ratio and centres it on whole device pixels. SVG renderers are built once per
 * icon file and kept for the application's lifetime.
 */
#include "NotchUI/Design/SymbolIcon.h"

#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchUI/Design/SymbolTable.h"

#include <QCache>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace quillmere {

namespace {

// Symbols are laid out on a 16-unit grid; a 32-pixel side makes one unit 2 pixels.
constexpr double grid = 16;
// Caps the pixel side so that a huge size or ratio cannot allocate an oversized image.
constexpr double largestSide = 1024;

QSvgRenderer* renderer(const QString& icon) {
    // The renderers are QObjects: they go with the application.
    using Renderers = QHash<QString, std::shared_ptr<QSvgRenderer>>;
    static Renderers* renderers = nullptr;
    // Indexing the hash inserts an empty slot on first use, which is filled below. A file that
    // fails to load stays cached and yields null on every later call, so its layer is skipped.
    auto& slot = ApplicationLifetime::own(renderers, [] { return new Renderers(); })[icon];
    if (!slot) {
        slot = std::make_shared<QSvgRenderer>(SymbolTable::iconPath(icon));
    }
    return slot->isValid() ? slot.get() : nullptr;
}

QImage render(const QString& name, int side, const QColor& color) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double unit = side / grid;
    const auto layers = SymbolTable::layers(name).value_or(SymbolTable::fallback());
    for (const auto& layer : layers) {
        QSvgRenderer* svg = renderer(layer.icon);
        if (!svg) {
            continue;
        }
        painter.save();
        const QRectF frame(layer.frame.x() * unit, layer.frame.y() * unit,
                           layer.frame.width() * unit, layer.frame.height() * unit);
        if (layer.knockout > 0) {
            // A gap around a badge keeps it apart from the icon under it.
            const double gap = layer.knockout * unit;
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            // The ellipse is the frame grown by the gap on every side: a 5.5-unit badge with a 1.2
            // gap clears a circle 7.9 units across.
            painter.drawEllipse(frame.adjusted(-gap, -gap, gap, gap));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (layer.clip) {
            const QRectF clip = *layer.clip;
            // The clip is on the icon's own grid, which the frame places and scales.
            const double sx = layer.frame.width() / grid;
            const double sy = layer.frame.height() / grid;
            painter.setClipRect(QRectF((layer.frame.x() + clip.x() * sx) * unit,
                                       (layer.frame.y() + clip.y() * sy) * unit,
                                       clip.width() * sx * unit, clip.height() * sy * unit));
        }
        svg->render(&painter, frame);
        painter.restore();
    }
    // The icons are drawn in black; keep their coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace

QImage SymbolIcon::image(const QString& name, double size, const QColor& color, qreal ratio) {
    if (!(size > 0) || !std::isfinite(size) || !(ratio > 0) || !std::isfinite(ratio)) {
        return {};
    }
    // Example: size 16 at ratio 1.5 gives a 24-pixel side; size 900 at ratio 2 is capped to 1024.
    const int side = static_cast<int>(std::ceil(std::min(size * ratio, largestSide)));
    if (side <= 0) {
        return {};
    }
    static QCache<QString, QImage> cache(512);
    // The key carries the pixel side rather than the point size, so one point size at two ratios
    // gives two entries.
    const QString key = name + QLatin1Char('|') + QString::number(side) + QLatin1Char('|') +
                        QString::number(color.rgba(), 16);
    if (const QImage* cached = cache.object(key)) {
        // Only the returned copy gets the caller's ratio; the cached image is left as it was.
        QImage out = *cached;
        out.setDevicePixelRatio(ratio);
        return out;
    }
    QImage rendered = render(name, side, color);
    cache.insert(key, new QImage(rendered));
    rendered.setDevicePixelRatio(ratio);
    return rendered;
}

void SymbolIcon::paint(QPainter& painter, const QRectF& rect, const QString& name, double size,
                       const QColor& color) {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage glyph = image(name, size, color, ratio);
    if (glyph.isNull()) {
        return;
    }
    const double side = glyph.width() / ratio;
    const QPointF center = rect.center();
    // Whole device pixels, so the small glyphs stay sharp.
    const QPointF topLeft(std::round((center.x() - side / 2) * ratio) / ratio,
                          std::round((center.y() - side / 2) * ratio) / ratio);
    painter.drawImage(topLeft, glyph);
}

} // namespace quillmere
