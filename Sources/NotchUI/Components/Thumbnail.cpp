/*
 * A view of a shelf item's thumbnail that takes the cache's image at once when it has one, and
 * otherwise asks the cache and repaints when the image arrives. Until then it paints the symbol of
 * the item's kind. The image fills the frame with rounded corners, cropped rather than
 * letterboxed.
 */
#include "NotchUI/Components/Thumbnail.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Shelf/ThumbnailCache.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace quillmere {

Thumbnail::Thumbnail(const ShelfItem& item, QSizeF size, ThumbnailCache& cache, QWidget* parent)
    : QWidget(parent), item_(item) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (const auto cached = cache.cached(item.url, size)) {
        image_ = *cached;
        return;
    }
    // The request asks for pixels at the screen's scale so the image stays sharp there.
    cache.image(item.url, size, requestScale(), this, [this](const QImage& image) {
        image_ = image;
        update();
    });
}

double Thumbnail::requestScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the scale is assumed to be 2.
    return screen ? screen->devicePixelRatio() : 2.0;
}

void Thumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Appearance& look = Appearance::shared();
    const QRectF frame(rect());
    if (!image_.isNull()) {
        QPainterPath clip;
        const double radius = look.innerRadius(8);
        clip.addRoundedRect(frame, radius, radius);
        painter.setClipPath(clip);
        // Fill: the picture covers the frame, the clip cuts what sticks out.
        const QSizeF source = QSizeF(image_.size()) / image_.devicePixelRatio();
        // A 200 by 100 image in a 50 by 50 frame covers 100 by 50; centred, it starts at x = -25,
        // and the clip hides the sides.
        const QSizeF covered = source.scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center().x() - covered.width() / 2,
                            frame.center().y() - covered.height() / 2, covered.width(),
                            covered.height());
        painter.drawImage(target, image_);
        return;
    }
    const QColor ink =
        look.isDark() ? QColor::fromRgbF(1, 1, 1, 0.56) : QColor::fromRgbF(0, 0, 0, 0.62);
    SymbolIcon::paint(painter, frame, ShelfItem::symbol(item_.kind), look.fontSize(16), ink);
}

} // namespace quillmere
