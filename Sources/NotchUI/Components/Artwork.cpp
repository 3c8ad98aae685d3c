#include "NotchUI/Components/Artwork.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// The raster format that the leading bytes announce, if the build reads it; empty for anything
// else. Vector and document formats (SVG, SVGZ, PDF) are never decoded: their cost is not bounded
// by a stored size, and a few kilobytes of SVGZ expand to hundreds of megabytes.
QByteArray rasterFormat(const QByteArray& data) {
    QByteArray format;
    if (data.startsWith("\x89PNG\r\n\x1a\n")) {
        format = "png";
    } else if (data.startsWith("\xff\xd8\xff")) {
        format = "jpeg";
    } else if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) {
        format = "gif";
    } else if (data.startsWith("BM")) {
        format = "bmp";
    } else if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") {
        format = "webp";
    }
    static const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    return readable.contains(format) ? format : QByteArray();
}

} // namespace

Artwork::Artwork(std::optional<QByteArray> data, const QString& fallbackSymbol, double size,
                 double cornerRadius, QWidget* parent)
    : QWidget(parent), fallbackSymbol_(fallbackSymbol),
      size_(std::isfinite(size) ? std::max(0.0, size) : 0),
      cornerRadius_(std::isfinite(cornerRadius) ? std::max(0.0, cornerRadius) : 0) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setData(std::move(data));
    refreshOnAppearanceChange(this);
}

void Artwork::setData(std::optional<QByteArray> data) {
    const quint64 request = ++request_;
    image_ = QImage();
    if (data) {
        ArtworkCache::shared().request(*data, this, [this, request](const QImage& image) {
            if (request == request_) {
                image_ = image;
                update();
            }
        });
    }
    update();
}

QSize Artwork::sizeHint() const {
    const int s = static_cast<int>(std::lround(size_));
    return {s, s};
}

QImage Artwork::decode(const QByteArray& data, int side) {
    if (data.isEmpty() || data.size() > maxDataBytes || side <= 0) {
        return {};
    }
    const QByteArray format = rasterFormat(data);
    if (format.isEmpty()) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    // The sniffed format only: no other reader gets to guess at the bytes.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(allocationLimitMB);
    reader.setAutoTransform(true);
    // The allocation limit covers only the image handed out, not what a reader needs on the way
    // (a progressive JPEG keeps every coefficient of its stored size), so the stored size itself
    // must fit the limit.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || stored.width() > maxImageSide ||
        stored.height() > maxImageSide ||
        qint64(stored.width()) * stored.height() * 4 > qint64(allocationLimitMB) * 1024 * 1024) {
        return {};
    }
    // Decode straight to the size shown where the format can, so a large cover costs little.
    const double storedShorter = std::min(stored.width(), stored.height());
    if (storedShorter > side && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const double scale = side / storedShorter;
        reader.setScaledSize(
            QSize(std::max(1, static_cast<int>(std::ceil(stored.width() * scale))),
                  std::max(1, static_cast<int>(std::ceil(stored.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() > maxImageSide || image.height() > maxImageSide) {
        return {};
    }
    const int shorter = std::min(image.width(), image.height());
    if (shorter > side * 2) {
        image = image.scaled(image.size().scaled(side, side, Qt::KeepAspectRatioByExpanding),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

namespace {

// What a finished tile depends on; looked up for every paint, so it is built without text.
struct TileKey {
    qint64 image; // the cover's cache key; 0 for the fallback tile
    double side;
    double radius;
    qreal ratio;
    bool dark;
    QString fallbackSymbol; // for the fallback tile only

    friend bool operator==(const TileKey&, const TileKey&) = default;
};

size_t qHash(const TileKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.image, key.side, key.radius, key.ratio, key.dark,
                      key.fallbackSymbol);
}

// Where `path` (in points) covers a square of `pixels` device pixels, as opaque black. Filled on
// this thread: the raster engine hands large translucent and textured fills to its thread pool,
// but fills an opaque colour itself.
QImage coverage(const QPainterPath& path, int pixels, qreal ratio) {
    QImage mask(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    painter.fillPath(path, Qt::black);
    return mask;
}

// Keeps of the premultiplied `image` only what `mask` (of the same size) covers.
void keepCovered(QImage& image, const QImage& mask) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* cover = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint a = qAlpha(cover[x]);
            if (a == 255) {
                continue;
            }
            const QRgb p = line[x];
            const auto scaled = [a](uint c) { return (c * a + 127) / 255; };
            line[x] =
                qRgba(scaled(qRed(p)), scaled(qGreen(p)), scaled(qBlue(p)), scaled(qAlpha(p)));
        }
    }
}

// Lays `color` over `painter`'s device where `mask` covers it, as a fill of that colour would.
void fillCovered(QPainter& painter, const QImage& mask, const QColor& color) {
    QColor opaque = color;
    opaque.setAlphaF(1);
    QImage layer(mask.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(opaque);
    keepCovered(layer, mask);
    painter.setOpacity(color.alphaF());
    painter.drawImage(0, 0, layer);
    painter.setOpacity(1);
}

// The finished tile (cover or fallback, rounded, with its hairline) at device pixels. Filling a
// rounded shape with a scaled image is costly on the raster engine; the tile is drawn once and
// then only copied. It is made of opaque fills and untransformed copies only, which the raster
// engine does on this thread.
QImage renderTile(const QImage& image, double side, double radius, const QString& fallbackSymbol,
                  bool dark, qreal ratio) {
    const int pixels = static_cast<int>(std::ceil(side * ratio));
    QImage tileImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    tileImage.fill(Qt::transparent);
    const QRectF square(0, 0, side, side);
    QPainterPath tile;
    tile.addRoundedRect(square, radius, radius);
    const QImage tileMask = coverage(tile, pixels, ratio);

    QPainter painter(&tileImage);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!image.isNull()) {
        // Fill the square with the image's own aspect ratio; the rounded square cuts the rest.
        const QSizeF filled =
            QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        const QPointF origin((side - filled.width()) / 2, (side - filled.height()) / 2);
        // One decoded cover serves views of every size: it is scaled to the tile's pixels once.
        const QSize target(static_cast<int>(std::ceil(filled.width() * ratio)),
                           static_cast<int>(std::ceil(filled.height() * ratio)));
        QImage cover(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        cover.fill(Qt::transparent);
        if (!target.isEmpty()) {
            QPainter p(&cover);
            p.drawImage(QPoint(static_cast<int>(std::round(origin.x() * ratio)),
                               static_cast<int>(std::round(origin.y() * ratio))),
                        image.size() == target ? image
                                               : image.scaled(target, Qt::IgnoreAspectRatio,
                                                              Qt::SmoothTransformation));
        }
        keepCovered(cover, tileMask);
        painter.drawImage(0, 0, cover);
    } else {
        fillCovered(painter, tileMask, dark ? Palette::white(0.07) : Palette::black(0.06));
    }
    // A 0.5-point hairline just inside the rounded edge, filled as a thin ring.
    const double line = 0.5;
    QPainterPath hairline;
    hairline.setFillRule(Qt::OddEvenFill);
    hairline.addRoundedRect(square, radius, radius);
    const double innerRadius = std::max(0.0, radius - line);
    hairline.addRoundedRect(square.adjusted(line, line, -line, -line), innerRadius, innerRadius);
    fillCovered(painter, coverage(hairline, pixels, ratio),
                dark ? Palette::white(0.10) : Palette::black(0.14));
    painter.end();
    tileImage.setDevicePixelRatio(ratio);
    if (image.isNull()) {
        // In points, at the tile's pixel density; it stays clear of the hairline.
        QPainter symbol(&tileImage);
        SymbolIcon::paint(symbol, square, fallbackSymbol, side * 0.34,
                          dark ? Palette::white(0.32) : Palette::black(0.40));
    }
    return tileImage;
}

} // namespace

void Artwork::paint(QPainter& painter, const QRectF& rect, const QImage& image,
                    const QString& fallbackSymbol, double cornerRadius, bool dark) {
    const double side = std::min(rect.width(), rect.height());
    if (!(side > 0) || !std::isfinite(side)) {
        return;
    }
    const double radius = std::clamp(std::isfinite(cornerRadius) ? cornerRadius : 0, 0.0, side / 2);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    static QCache<TileKey, QImage> tiles(32);
    const TileKey key = image.isNull()
                            ? TileKey{0, side, radius, ratio, dark, fallbackSymbol}
                            : TileKey{image.cacheKey(), side, radius, ratio, dark, QString()};
    QImage* tile = tiles.object(key);
    if (!tile) {
        tile = new QImage(renderTile(image, side, radius, fallbackSymbol, dark, ratio));
        tiles.insert(key, tile);
    }
    // On whole device pixels, so the copy is exact.
    const QPointF topLeft(std::round((rect.center().x() - side / 2) * ratio) / ratio,
                          std::round((rect.center().y() - side / 2) * ratio) / ratio);
    painter.drawImage(topLeft, *tile);
}

void Artwork::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    paint(painter, square, image_, fallbackSymbol_, cornerRadius_, Appearance::shared().isDark());
}

} // namespace quillmere
