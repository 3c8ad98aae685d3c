#pragma once

#include <QRectF>
#include <QSizeF>

#include <array>

class QPainter;

namespace quillmere {

// The microphone level while a dictation listens: five capsules, the middle one lighting first
// and the outer pair last, in the recording red.
struct VoiceTicks {
    static constexpr int count = 5;

    // The level at which tick `index` lights: 0.78, 0.43, 0.08, 0.43, 0.78.
    static double threshold(int index);
    static double tickHeight(int index);
    static bool isLit(int index, double level);
    static QSizeF size();

    // Draws the ticks centred in `box`; `lit[i]` mixes tick i from the dim track colour (0) to
    // the lit colour (1), so a change can fade.
    static void paint(QPainter& painter, const QRectF& box, const std::array<double, count>& lit);
};

} // namespace quillmere
