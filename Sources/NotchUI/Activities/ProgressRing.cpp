#include "NotchUI/Activities/ProgressRing.h"

#include "NotchUI/Design/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

void paintProgressRing(QPainter& painter, const QRectF& box, double side, double share,
                       const QColor& color) {
    constexpr double lineWidth = 2;
    const QRectF circle(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const double clamped = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::OnDark::track(), lineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);
    painter.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, static_cast<int>(std::lround(-clamped * 360 * 16)));
    painter.restore();
}

} // namespace quillmere
