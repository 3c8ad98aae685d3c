#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include <map>
#include <tuple>

class QPainter;

namespace quillmere {

// Fills upright capsules (a bar whose ends are half circles of half its width) as an antialiased
// rounded-rectangle path would, but cheaply: the two ends come from small images drawn once per
// colour, width and sub-pixel position, the straight middle is one row of pixels (drawn once the
// same way) stretched over whole rows. An animated bar then costs three image copies a frame
// instead of rasterising a path; bars too short for a middle, and painters that rotate or shear,
// take the path.
class CapsulePainter {
public:
    // Ends are placed to a sixteenth of a device pixel; so is any edge's error against the path.
    static constexpr int phases = 16;

    void fill(QPainter& painter, const QRectF& bar, const QColor& color);
    // The same bar through the path, for the cases above and for comparison.
    static void fillPath(QPainter& painter, const QRectF& bar, const QColor& color);
    // The path with the painter's own render hints, for painters that set them once.
    static void fillPathAsSet(QPainter& painter, const QRectF& bar, const QColor& color);

    // Images of ends drawn so far (they are kept until the colour, width or scale changes).
    int endImages() const { return int(ends_.size()); }

private:
    // One end: which one, and its sub-pixel offsets in device pixels (in sixteenths).
    using Key = std::tuple<bool, int, int>;
    const QImage& end(bool top, int xPhase, int yPhase);
    // The middle's row of pixels at a sub-pixel offset, kept as long as the ends.
    const QImage& middle(int xPhase);

    QColor color_;
    double deviceWidth_ = 0;
    double scale_ = 0;
    std::map<Key, QImage> ends_;
    std::map<int, QImage> middles_;
};

} // namespace quillmere
