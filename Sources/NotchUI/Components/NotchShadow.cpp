#include "NotchUI/Components/NotchShadow.h"

#include "NotchUI/Design/ImageBlur.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr int blurScale = 4;  // the blur runs at a quarter of the size
constexpr int blurPasses = 3; // of ImageBlur
constexpr int blurBox = 2;    // its half-width at a quarter of the size: about 11 points' deviation

// How far a corner's blur reaches along the straight edges next to it, in points: the box
// passes plus the smooth scaling's pixel, and a pixel to spare.
constexpr double cornerReach = (blurPasses * blurBox + 2) * blurScale;

} // namespace

double NotchShadow::margin(const NotchShape& shape) {
    return radius + std::max(0.0, shape.topRadius);
}

QRectF NotchShadow::area(const QRectF& rect, const NotchShape& shape) {
    const double m = margin(shape);
    return rect.adjusted(-m, offset - m, m, offset + m);
}

QRectF NotchShadow::bounds(const QRectF& rect, const NotchShape& shape) const {
    // The blurred images end on whole quarter pixels, past the area's right and bottom edges.
    return (area(rect, shape) | area(rect, partsShape_))
        .adjusted(-1, -1, blurScale + 1, blurScale + 1);
}

void NotchShadow::setPartsShape(const NotchShape& shape) {
    partsShape_ = shape;
}

double NotchShadow::partsSide(const NotchShape& shape) {
    const double corner = std::max({shape.topRadius, shape.bottomRadius, 0.0});
    // Whole quarter pixels, so that both halves lie on the blur's grid alike.
    return std::ceil(2 * (corner + cornerReach) / blurScale) * blurScale;
}

QImage NotchShadow::blurred(const QSizeF& size, const NotchShape& shape, qreal ratio) {
    const double m = margin(shape);
    const QSize quarter(int(std::ceil((size.width() + 2 * m) / blurScale)),
                        int(std::ceil((size.height() + 2 * m) / blurScale)));
    QImage image(quarter, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // Opaque black: the raster engine fills it on this thread.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(1.0 / blurScale, 1.0 / blurScale);
        painter.fillPath(shape.path(QRectF(QPointF(m, m), size)), Qt::black);
    }
    ImageBlur::blur(image, blurBox);
    const QSize pixels(qRound(quarter.width() * blurScale * ratio),
                       qRound(quarter.height() * blurScale * ratio));
    return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

const QImage& NotchShadow::parts(qreal ratio) {
    if (parts_.pieces.isNull() || parts_.ratio != ratio || !(parts_.shape == partsShape_)) {
        const double side = partsSide(partsShape_);
        const int middle = int((margin(partsShape_) + side / 2) * ratio);
        parts_.shape = partsShape_;
        parts_.ratio = ratio;
        parts_.pieces =
            StretchedParts(blurred(QSizeF(side, side), partsShape_, ratio), QPoint(middle, middle), 64);
    }
    return parts_.pieces.image();
}

void NotchShadow::draw(QPainter& painter, const QRectF& rect, const NotchShape& shape,
                       double opacity, qreal ratio, const QPoint& origin, bool coveredFill) {
    if (opacity <= 0 || rect.isEmpty() || ratio <= 0) {
        return;
    }
    const double side = partsSide(partsShape_);
    parts(ratio);
    // The parts' outline made as large as `rect`: its middle row and column repeated, or, for an
    // outline smaller than the parts, rows and columns left out around them. (Left out, they
    // stand for an outline at least as high as the blur is wide; a lower one, the panel's first
    // moments while it opens, shows its shadow at a few hundredths of its strength.)
    const QSize stretch(qRound((rect.width() - side) * ratio),
                        qRound((rect.height() - side) * ratio));
    const QPointF corner = area(rect, partsShape_).topLeft() * ratio;
    QRegion covered;
    if (coveredFill) {
        // Inside the outline, a point from its edge, clear of the bottom corners.
        const double b = std::max(0.0, shape.bottomRadius);
        for (const QRectF& inside :
             {rect.adjusted(1, 0, -1, -(b + 1)), rect.adjusted(b + 1, 0, -(b + 1), -1)}) {
            const QRectF device(inside.topLeft() * ratio, inside.size() * ratio);
            covered += QRect(QPoint(int(std::ceil(device.left())), int(std::ceil(device.top()))),
                             QPoint(int(std::floor(device.right())) - 1,
                                    int(std::floor(device.bottom())) - 1))
                           .translated(-origin);
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setOpacity(opacity);
    parts_.pieces.draw(painter, QPoint(qRound(corner.x()), qRound(corner.y())) - origin, stretch,
                       covered);
    painter.restore();
}

} // namespace quillmere
