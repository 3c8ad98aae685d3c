#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

class QPainter;

namespace quillmere {

// An image that is drawn larger by repeating its middle row and column: corners and edges as
// they are, the edges and the middle repeated along the added length. Every pixel is copied as
// it is, a tile at a time; nothing is scaled.
class StretchedParts {
public:
    StretchedParts() = default;
    // `middle` is the pixel whose row and column repeat; `tile` the side of the repeated tiles.
    StretchedParts(QImage image, const QPoint& middle, int tile = 256);

    const QImage& image() const { return image_; }
    bool isNull() const { return image_.isNull(); }

    // Draws the image at `at` (the painter's pixels, no transform), `stretch` pixels larger.
    // A negative stretch leaves rows or columns out around the middle instead. Nothing is drawn
    // under `leftOut`, nor outside `within` unless it is null.
    void draw(QPainter& painter, const QPoint& at, const QSize& stretch,
              const QRegion& leftOut = {}, const QRect& within = {}) const;
    // Where the repeated middle pixel lands when drawn so.
    QRect middleArea(const QPoint& at, const QSize& stretch) const;

private:
    QImage image_; // premultiplied
    QPoint middle_;
    int tile_ = 256;
    QImage columns_; // `tile_` copies of the middle column side by side
    QImage rows_;    // `tile_` copies of the middle row, one under the other
    QImage centre_;  // the middle pixel, `tile_` by `tile_`
};

} // namespace quillmere
