#include "NotchUI/Components/Artwork.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, opacity);
}

QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, opacity);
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
    const qreal ratio = std::max<qreal>(devicePixelRatioF(), 1);
    image_ = data ? decode(*data, static_cast<int>(std::ceil(size_ * ratio))) : QImage();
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
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMB);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid()) {
        if (stored.isEmpty() || stored.width() > maxImageSide || stored.height() > maxImageSide) {
            return {};
        }
        // Decode straight to the size shown where the format can, so a large cover costs little.
        const double shorter = std::min(stored.width(), stored.height());
        if (shorter > side && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            const double scale = side / shorter;
            reader.setScaledSize(
                QSize(std::max(1, static_cast<int>(std::ceil(stored.width() * scale))),
                      std::max(1, static_cast<int>(std::ceil(stored.height() * scale)))));
        }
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

void Artwork::paint(QPainter& painter, const QRectF& rect, const QImage& image,
                    const QString& fallbackSymbol, double cornerRadius, bool dark) {
    const double side = std::min(rect.width(), rect.height());
    if (!(side > 0)) {
        return;
    }
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const double radius = std::min(cornerRadius, side / 2);
    QPainterPath clip;
    clip.addRoundedRect(square, radius, radius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(clip, Qt::IntersectClip);
    if (!image.isNull()) {
        // Fill the square with the image's own aspect ratio; the clip cuts the overflow.
        const QSizeF filled =
            QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(square.center().x() - filled.width() / 2,
                            square.center().y() - filled.height() / 2, filled.width(),
                            filled.height());
        painter.drawImage(target, image);
    } else {
        painter.fillRect(square, dark ? white(0.07) : black(0.06));
        SymbolIcon::paint(painter, square, fallbackSymbol, side * 0.34,
                          dark ? white(0.32) : black(0.40));
    }
    painter.restore();

    // A 0.5-point hairline inside the rounded edge.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = 0.25;
    QPen pen(dark ? white(0.10) : black(0.14), 0.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF edge = square.adjusted(inset, inset, -inset, -inset);
    const double edgeRadius = std::max(0.0, radius - inset);
    painter.drawRoundedRect(edge, edgeRadius, edgeRadius);
    painter.restore();
}

void Artwork::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF square((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    paint(painter, square, image_, fallbackSymbol_, cornerRadius_, Appearance::shared().isDark());
}

} // namespace quillmere
