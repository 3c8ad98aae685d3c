/*
 * Maps a timer's state to an arc share and a colour, then paints the shared progress ring with the
 * stage symbol at 8 points in its middle.
 */
#include "NotchUI/Activities/TimerRing.h"

#include "NotchUI/Activities/ProgressRing.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

double TimerRing::arc() const {
    const double passed = std::isfinite(progress) ? progress : 0;
    // Progress 0.3 gives 0.7, 0.99 gives the 0.02 stub, a negative value is held at 1, and NaN
    // counts as 0.
    return isFinished ? 1.0 : std::min(std::max(1 - passed, 0.02), 1.0);
}

QColor TimerRing::tint() const {
    return isFinished ? Palette::OnDark::warning() : Palette::OnDark::accent();
}

void TimerRing::paint(QPainter& painter, const QRectF& box) const {
    const QColor color = tint();
    paintProgressRing(painter, box, side, arc(), color);
    SymbolIcon::paint(painter, box, symbol, 8, color);
}

} // namespace quillmere
