/*
 * Derives each tick's lighting threshold and height from distance(), its step from the middle
 * index 2 in halves. paint lays the ticks out side by side and colours each one from the lit share
 * the caller passes.
 */
#include "NotchUI/Activities/VoiceTicks.h"

#include "NotchUI/Design/ColorMix.h"
#include "NotchUI/Design/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmere {

namespace {

constexpr double voiceTickWidth = 2.5;
constexpr double voiceTickSpacing = 2.5;

// Index 0 or 4 gives 1, index 1 or 3 gives 0.5, and index 2 gives 0.
double distance(int index) {
    return std::abs(index - 2) * 0.5;
}

} // namespace

double VoiceTicks::threshold(int index) {
    return distance(index) * 0.7 + 0.08;
}

double VoiceTicks::tickHeight(int index) {
    // Heights are 12 in the middle, 9.5 beside it and 7 at the ends.
    return 12 - 5 * distance(index);
}

bool VoiceTicks::isLit(int index, double level) {
    return threshold(index) <= level;
}

QSizeF VoiceTicks::size() {
    // 5*2.5 + 4*2.5 = 22.5 points wide; 12 tall, the middle tick's height.
    return {count * voiceTickWidth + (count - 1) * voiceTickSpacing, 12};
}

void VoiceTicks::paint(QPainter& painter, const QRectF& box, const std::array<double, count>& lit) {
    const QSizeF s = size();
    const double left = box.center().x() - s.width() / 2;
    const double middle = box.center().y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        const double h = tickHeight(i);
        // Each tick is centred on the same middle line, so the shorter outer ticks sit
        // symmetrically.
        const QRectF tick(left + i * (voiceTickWidth + voiceTickSpacing), middle - h / 2,
                          voiceTickWidth, h);
        QPainterPath path;
        path.addRoundedRect(tick, voiceTickWidth / 2, voiceTickWidth / 2);
        // lit[i] is the mix fraction, so values between 0 and 1 give an in-between colour during a
        // fade.
        painter.fillPath(path, mixColors(Palette::OnDark::track(), Palette::OnDark::danger(),
                                         lit[static_cast<size_t>(i)]));
    }
    painter.restore();
}

} // namespace quillmere
