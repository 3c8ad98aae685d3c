#include "NotchUI/Components/NotchShadow.h"

#include "NotchUI/Design/ImageBlur.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <vector>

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

NotchShadow::Pieces::Pieces(QImage blurred, const QPoint& middle)
    : image(std::move(blurred)), middle(middle) {
    const int w = image.width();
    const int h = image.height();
    columns = QImage(tile, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[middle.x()];
        auto* line = reinterpret_cast<QRgb*>(columns.scanLine(y));
        std::fill(line, line + tile, pixel);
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
            Pieces(blurred(QSizeF(side, side), partsShape_, ratio), QPoint(middle, middle));
    }
    return parts_.pieces.image;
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
    drawStretched(painter, parts_.pieces, QPoint(qRound(corner.x()), qRound(corner.y())) - origin,
                  stretch, covered);
    painter.restore();
}

namespace {

// One stretch of a row or column of the parts: `length` pixels from `source` placed at `target`
// (both from the parts' start), or, `repeated`, the one pixel at `source` over `length`.
struct ShadowSpan {
    int source;
    int target;
    int length;
    bool repeated;
};

// The spans along one axis of `size` pixels whose middle pixel is `middle`, `stretch` pixels
// longer (or, when negative, shorter).
std::vector<ShadowSpan> shadowSpans(int size, int middle, int stretch) {
    if (stretch >= 0) {
        return {{0, 0, middle, false},
                {middle, middle, stretch + 1, true},
                {middle + 1, middle + stretch + 1, size - middle - 1, false}};
    }
    const int cut = std::min(-stretch, size);
    const int before = std::max(0, middle - cut / 2);
    return {{0, 0, before, false}, {before + cut, before, size - before - cut, false}};
}

} // namespace

void NotchShadow::drawStretched(QPainter& painter, const Pieces& pieces, const QPoint& at,
                                const QSize& stretch, const QRegion& covered) {
    // Pixel for pixel copies only: a translucent fill would go to the raster engine's thread
    // pool, and a scaled copy costs several times as much. What lies under `covered` is left
    // out.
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
    const QImage& image = pieces.image;
    for (const ShadowSpan& row : shadowSpans(image.height(), pieces.middle.y(), stretch.height())) {
        for (const ShadowSpan& column :
             shadowSpans(image.width(), pieces.middle.x(), stretch.width())) {
            const int x = at.x() + column.target;
            const int y = at.y() + row.target;
            if (!row.repeated && !column.repeated) {
                copy(image, x, y, column.source, row.source, column.length, row.length);
            } else if (!row.repeated) {
                // The middle column, repeated across.
                for (int done = 0; done < column.length; done += tile) {
                    copy(pieces.columns, x + done, y, 0, row.source,
                         std::min(tile, column.length - done), row.length);
                }
            } else if (!column.repeated) {
                // The middle row, repeated downwards.
                for (int done = 0; done < row.length; done += tile) {
                    copy(pieces.rows, x, y + done, column.source, 0, column.length,
                         std::min(tile, row.length - done));
                }
            } else {
                for (int down = 0; down < row.length; down += tile) {
                    for (int across = 0; across < column.length; across += tile) {
                        copy(pieces.centre, x + across, y + down, 0, 0,
                             std::min(tile, column.length - across),
                             std::min(tile, row.length - down));
                    }
                }
            }
        }
    }
}

} // namespace quillmere
