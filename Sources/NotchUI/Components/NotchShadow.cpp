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

constexpr int tile = 256; // pixels of a repeated part copied at once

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

NotchShadow::Pieces::Pieces(QImage blurred, const QPoint& middle, bool stretchesDown)
    : image(std::move(blurred)), middle(middle) {
    const int w = image.width();
    const int h = image.height();
    columns = QImage(tile, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[middle.x()];
        auto* line = reinterpret_cast<QRgb*>(columns.scanLine(y));
        std::fill(line, line + tile, pixel);
    }
    if (!stretchesDown) {
        return;
    }
    rows = QImage(w, tile, QImage::Format_ARGB32_Premultiplied);
    centre = QImage(tile, tile, QImage::Format_ARGB32_Premultiplied);
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(middle.y()));
    for (int y = 0; y < tile; ++y) {
        std::copy(row, row + w, reinterpret_cast<QRgb*>(rows.scanLine(y)));
    }
    centre.fill(QColor::fromRgba(row[middle.x()]));
}

const QImage& NotchShadow::parts(qreal ratio) {
    if (parts_.pieces.image.isNull() || parts_.ratio != ratio || !(parts_.shape == partsShape_)) {
        const double side = partsSide(partsShape_);
        const int middle = int((margin(partsShape_) + side / 2) * ratio);
        parts_.shape = partsShape_;
        parts_.ratio = ratio;
        parts_.pieces =
            Pieces(blurred(QSizeF(side, side), partsShape_, ratio), QPoint(middle, middle), true);
    }
    return parts_.pieces.image;
}

void NotchShadow::draw(QPainter& painter, const QRectF& rect, const NotchShape& shape,
                       double opacity, qreal ratio, const QPoint& origin, bool coveredFill) {
    if (opacity <= 0 || rect.isEmpty() || ratio <= 0) {
        return;
    }
    const double side = partsSide(partsShape_);
    const Pieces* pieces = nullptr;
    QSizeF stretch; // points the outline exceeds the pieces' outline by
    QPointF corner; // the pieces' top left, in points
    if (rect.width() >= side && rect.height() >= side) {
        parts(ratio);
        pieces = &parts_.pieces;
        stretch = QSizeF(rect.width() - side, rect.height() - side);
        corner = area(rect, partsShape_).topLeft();
    } else {
        // Too low (or narrow) to hold the corners apart: blurred for its own height, and for its
        // own width up to that of the parts, stretched beyond.
        const QSizeF size(std::min(side, std::round(rect.width() * 2) / 2),
                          std::round(rect.height() * 2) / 2);
        if (whole_.pieces.image.isNull() || whole_.size != size || !(whole_.shape == shape) ||
            whole_.ratio != ratio) {
            const double m = margin(shape);
            whole_.size = size;
            whole_.shape = shape;
            whole_.ratio = ratio;
            whole_.pieces = Pieces(
                blurred(size, shape, ratio),
                QPoint(int((m + size.width() / 2) * ratio), int((m + size.height() / 2) * ratio)),
                false);
        }
        pieces = &whole_.pieces;
        stretch = QSizeF(std::max(0.0, rect.width() - size.width()), 0);
        corner = area(rect, shape).topLeft();
    }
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
    drawStretched(
        painter, *pieces, QPoint(qRound(corner.x() * ratio), qRound(corner.y() * ratio)) - origin,
        QSize(qRound(stretch.width() * ratio), qRound(stretch.height() * ratio)), covered);
    painter.restore();
}

void NotchShadow::drawStretched(QPainter& painter, const Pieces& pieces, const QPoint& at,
                                const QSize& stretch, const QRegion& covered) {
    // Pixel for pixel copies only: a translucent fill would go to the raster engine's thread
    // pool, and a scaled copy costs several times as much.
    const QImage& image = pieces.image;
    const int mx = pieces.middle.x();
    const int my = pieces.middle.y();
    const int w = stretch.width() + 1; // the middle column's width once stretched
    const int h = stretch.height() + 1;
    const int right = image.width() - mx - 1;
    const int bottom = image.height() - my - 1;
    const int x = at.x();
    const int y = at.y();
    const int x2 = x + mx + w; // where the right-hand parts begin
    const int y2 = y + my + h;
    // What lies under `covered` is left out.
    const auto copy = [&](const QImage& from, int tx, int ty, int sx, int sy, int sw, int sh) {
        if (sw <= 0 || sh <= 0) {
            return;
        }
        const QRect target(tx, ty, sw, sh);
        if (!covered.intersects(target)) {
            painter.drawImage(target.topLeft(), from, QRect(sx, sy, sw, sh));
            return;
        }
        for (const QRect& part : QRegion(target).subtracted(covered)) {
            painter.drawImage(
                part.topLeft(), from,
                QRect(QPoint(sx, sy) + part.topLeft() - target.topLeft(), part.size()));
        }
    };
    // `from`'s rows [sy, sy + sh) laid side by side over `length` pixels from `tx`.
    const auto across = [&](const QImage& from, int tx, int ty, int length, int sy, int sh) {
        for (int done = 0; done < length; done += tile) {
            copy(from, tx + done, ty, 0, sy, std::min(tile, length - done), sh);
        }
    };
    // `from`'s columns [sx, sx + sw) laid one under the other over `length` pixels from `ty`.
    const auto down = [&](const QImage& from, int tx, int ty, int length, int sx, int sw) {
        for (int done = 0; done < length; done += tile) {
            copy(from, tx, ty + done, sx, 0, sw, std::min(tile, length - done));
        }
    };
    copy(image, x, y, 0, 0, mx, my);             // top left
    across(pieces.columns, x + mx, y, w, 0, my); // top
    copy(image, x2, y, mx + 1, 0, right, my);    // top right
    if (pieces.rows.isNull()) {
        // Not stretched downwards: the middle row once, as it is.
        copy(image, x, y + my, 0, my, mx, 1);
        across(pieces.columns, x + mx, y + my, w, my, 1);
        copy(image, x2, y + my, mx + 1, my, right, 1);
    } else {
        down(pieces.rows, x, y + my, h, 0, mx);          // left
        down(pieces.rows, x2, y + my, h, mx + 1, right); // right
        for (int dy = 0; dy < h; dy += tile) {
            across(pieces.centre, x + mx, y + my + dy, w, 0, std::min(tile, h - dy));
        }
    }
    copy(image, x, y2, 0, my + 1, mx, bottom);             // bottom left
    across(pieces.columns, x + mx, y2, w, my + 1, bottom); // bottom
    copy(image, x2, y2, mx + 1, my + 1, right, bottom);    // bottom right
}

} // namespace quillmere
