/*
 * Draws a battery level as a coloured progress ring with the number in its centre. `arc` gives the
 * share of the ring that is filled, `tint` its colour, and `paint` draws the ring first and the
 * number over it.
 */
#include "NotchUI/Activities/BatteryRing.h"

#include "NotchUI/Activities/ProgressRing.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"

#include <QPainter>

#include <algorithm>

namespace quillmere {

double BatteryRing::arc() const {
    // Clamped to 0.02...1: 0 percent still gives 0.02 of the ring, 45 gives 0.45, and 150 gives a
    // full ring.
    return std::min(std::max(percent / 100.0, 0.02), 1.0);
}

QColor BatteryRing::tint() const {
    // 19 gives danger, 20 through 39 warning, 40 and above success; negative values count as
    // danger.
    if (percent < 20) {
        return Palette::OnDark::danger();
    }
    return percent < 40 ? Palette::OnDark::warning() : Palette::OnDark::success();
}

void BatteryRing::paint(QPainter& painter, const QRectF& box) const {
    paintProgressRing(painter, box, side, arc(), tint());
    // Save and restore keep the number's font and pen from carrying over into whatever the caller
    // draws next.
    painter.save();
    painter.setFont(Fonts::font(7, QFont::Bold));
    painter.setPen(Palette::OnDark::primary());
    // The number is centred in a `side` square around the box's centre, the same square the ring
    // is drawn in, not in the whole box.
    const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.drawText(circle, Qt::AlignCenter, QString::number(percent));
    painter.restore();
}

} // namespace quillmere
