/*
 * Lays out ten volume ticks. isLit compares index/10 with the level. size() and paint() share one
 * narrowing factor that shrinks tick widths and gaps in proportion when the width available is
 * under the natural 43 points; the height stays 9.
 */
#include "NotchUI/Activities/VolumeTicks.h"

#include "NotchUI/Design/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double volumeTickWidth = 2.5;
constexpr double height = 9;
constexpr double volumeTickSpacing = 2;

} // namespace

bool VolumeTicks::isLit(int index, double level) {
    // Level 0.35 lights indices 0 to 3 (0, 0.1, 0.2 and 0.3 are below it), so four ticks.
    return index / 10.0 < level;
}

int VolumeTicks::litCount(double level) {
    int lit = 0;
    for (int i = 0; i < count; ++i) {
        lit += isLit(i, level) ? 1 : 0;
    }
    return lit;
}

namespace {

constexpr double volumeNaturalWidth =
    VolumeTicks::count * volumeTickWidth + (VolumeTicks::count - 1) * volumeTickSpacing;

// How much the ticks and their gaps narrow to fit `width`.
double volumeNarrowing(double width) {
    // A width of 21.5 gives 0.5, a negative width gives 0, and NaN or any width of 43 or more
    // gives 1.
    return std::isfinite(width) && width < volumeNaturalWidth
               ? std::max(width, 0.0) / volumeNaturalWidth
               : 1.0;
}

} // namespace

QSizeF VolumeTicks::size(double width) {
    return {volumeNaturalWidth * volumeNarrowing(width), height};
}

void VolumeTicks::paint(QPainter& painter, const QRectF& box, double level) {
    const double factor = volumeNarrowing(box.width());
    const double tickWidth = volumeTickWidth * factor;
    // Ticks and gaps narrow together: at factor 0.5, ticks are 1.25 wide with a pitch of 2.25.
    const double pitch = (volumeTickWidth + volumeTickSpacing) * factor;
    const double left = box.center().x() - volumeNaturalWidth * factor / 2;
    // Only widths narrow; every tick keeps the full 9-point height, centred on the box.
    const double top = box.center().y() - height / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        QPainterPath path;
        path.addRoundedRect(QRectF(left + i * pitch, top, tickWidth, height), tickWidth / 2,
                            tickWidth / 2);
        painter.fillPath(path,
                         isLit(i, level) ? Palette::OnDark::primary() : Palette::OnDark::track());
    }
    painter.restore();
}

} // namespace quillmere
