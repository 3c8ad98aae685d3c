#pragma once

#include <QRectF>
#include <QSizeF>

class QPainter;

namespace quillmere {

// The output volume: ten small capsules, lit from the left up to the level.
struct VolumeTicks {
    static constexpr int count = 10;

    // Tick i lights while i / 10 < level: level 0 lights none, anything above 0.9 all ten.
    static bool isLit(int index, double level);
    static int litCount(double level);
    // The ticks' size at most `width` wide: their own size where that fits, else narrower
    // ticks and gaps, still ten, filling `width`.
    static QSizeF size(double width);
    // Draws the ticks centred in `box`, narrowed to its width where they are wider.
    static void paint(QPainter& painter, const QRectF& box, double level);
};

} // namespace quillmere
