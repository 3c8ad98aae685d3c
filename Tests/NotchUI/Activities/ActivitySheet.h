#pragma once

// Renders of the collapsed notch's activity bar for the fit tests: one bar alone at a device pixel
// ratio, and a sheet of bars drawn on black notches, one a row, saved for a person to look at.
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Components/NotchShape.h"

#include <QImage>
#include <QPainter>

namespace quillmere::test {

// The bar's content alone on a clear image of `ratio` device pixels a point.
inline QImage renderedBar(const ActivityBar& bar, qreal ratio) {
    QImage image(bar.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    bar.paintContent(painter, QRectF(QPointF(), QSizeF(bar.size())));
    return image;
}

// `rows` rows of `rowHeight` points on a light ground; `finish` ends the painting.
class ActivitySheet {
public:
    static constexpr int rowHeight = 40;

    ActivitySheet(int width, int rows, qreal ratio)
        : width_(width),
          image_(QSize(width, rowHeight * rows) * ratio, QImage::Format_ARGB32_Premultiplied) {
        image_.setDevicePixelRatio(ratio);
        image_.fill(QColor(214, 220, 230));
        painter_.begin(&image_);
        painter_.setRenderHint(QPainter::Antialiasing);
    }

    // The bar on a notch of its size, centred in row `row`.
    void add(const ActivityBar& bar, int row) {
        const QRectF notch((width_ - bar.width()) / 2.0, row * rowHeight + 4, bar.width(),
                           bar.height());
        painter_.fillPath(NotchShape{6, Appearance::shared().closedCornerRadius()}.path(notch),
                          Qt::black);
        bar.paintContent(painter_, notch);
    }

    const QImage& finish() {
        painter_.end();
        return image_;
    }

private:
    int width_;
    QImage image_;
    QPainter painter_;
};

} // namespace quillmere::test
