#include "NotchUI/Components/StretchedParts.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace quillmere {

namespace {

// One stretch of a row or column of the parts: `length` pixels from `source` placed at `target`
// (both from the parts' start), or, `repeated`, the one pixel at `source` over `length`.
struct Span {
    int source;
    int target;
    int length;
    bool repeated;
};

// The spans along one axis of `size` pixels whose middle pixel is `middle`, `stretch` pixels
// longer (or, when negative, shorter).
std::vector<Span> spans(int size, int middle, int stretch) {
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

StretchedParts::StretchedParts(QImage image, const QPoint& middle, int tile)
    : image_(std::move(image)), middle_(middle), tile_(std::max(1, tile)) {
    if (image_.format() != QImage::Format_ARGB32_Premultiplied) {
        image_.convertTo(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = image_.width();
    const int h = image_.height();
    if (w <= 0 || h <= 0) {
        return;
    }
    middle_ = QPoint(std::clamp(middle.x(), 0, w - 1), std::clamp(middle.y(), 0, h - 1));
    columns_ = QImage(tile_, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const QRgb pixel = reinterpret_cast<const QRgb*>(image_.constScanLine(y))[middle_.x()];
        auto* line = reinterpret_cast<QRgb*>(columns_.scanLine(y));
        std::fill(line, line + tile_, pixel);
    }
    rows_ = QImage(w, tile_, QImage::Format_ARGB32_Premultiplied);
    const auto* row = reinterpret_cast<const QRgb*>(image_.constScanLine(middle_.y()));
    for (int y = 0; y < tile_; ++y) {
        std::copy(row, row + w, reinterpret_cast<QRgb*>(rows_.scanLine(y)));
    }
    centre_ = QImage(tile_, tile_, QImage::Format_ARGB32_Premultiplied);
    centre_.fill(QColor::fromRgba(row[middle_.x()]));
}

QRect StretchedParts::middleArea(const QPoint& at, const QSize& stretch) const {
    if (isNull() || stretch.width() < 0 || stretch.height() < 0) {
        return {};
    }
    return {at + middle_, QSize(stretch.width() + 1, stretch.height() + 1)};
}

void StretchedParts::draw(QPainter& painter, const QPoint& at, const QSize& stretch,
                          const QRegion& leftOut, const QRect& within) const {
    if (isNull()) {
        return;
    }
    // Pixel for pixel copies only: a translucent fill would go to the raster engine's thread
    // pool, and a scaled copy costs several times as much.
    const auto copy = [&](const QImage& from, int tx, int ty, int sx, int sy, int sw, int sh) {
        if (sw <= 0 || sh <= 0) {
            return;
        }
        QRect target(tx, ty, sw, sh);
        if (!within.isNull()) {
            // Copied from where the part that is left lies.
            const QRect kept = target & within;
            if (kept.isEmpty()) {
                return;
            }
            sx += kept.left() - target.left();
            sy += kept.top() - target.top();
            target = kept;
        }
        if (!leftOut.intersects(target)) {
            painter.drawImage(target.topLeft(), from, QRect(QPoint(sx, sy), target.size()));
            return;
        }
        for (const QRect& part : QRegion(target).subtracted(leftOut)) {
            painter.drawImage(
                part.topLeft(), from,
                QRect(QPoint(sx, sy) + part.topLeft() - target.topLeft(), part.size()));
        }
    };
    // The middle, the largest part, is often wholly left out (under an opaque fill): then its
    // tiles are not even looked at.
    const QRect middle = middleArea(at, stretch);
    const bool middleLeftOut =
        !middle.isEmpty() && !leftOut.isEmpty() && QRegion(middle).subtracted(leftOut).isEmpty();
    for (const Span& row : spans(image_.height(), middle_.y(), stretch.height())) {
        for (const Span& column : spans(image_.width(), middle_.x(), stretch.width())) {
            const int x = at.x() + column.target;
            const int y = at.y() + row.target;
            if (!row.repeated && !column.repeated) {
                copy(image_, x, y, column.source, row.source, column.length, row.length);
            } else if (!row.repeated) {
                // The middle column, repeated across.
                for (int done = 0; done < column.length; done += tile_) {
                    copy(columns_, x + done, y, 0, row.source,
                         std::min(tile_, column.length - done), row.length);
                }
            } else if (!column.repeated) {
                // The middle row, repeated downwards.
                for (int done = 0; done < row.length; done += tile_) {
                    copy(rows_, x, y + done, column.source, 0, column.length,
                         std::min(tile_, row.length - done));
                }
            } else if (!middleLeftOut) {
                for (int down = 0; down < row.length; down += tile_) {
                    for (int across = 0; across < column.length; across += tile_) {
                        copy(centre_, x + across, y + down, 0, 0,
                             std::min(tile_, column.length - across),
                             std::min(tile_, row.length - down));
                    }
                }
            }
        }
    }
}

} // namespace quillmere
