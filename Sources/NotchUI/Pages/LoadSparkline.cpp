/*
 * Draws recent processor shares as an area graph on a rounded surface, or a waiting text while
 * `showsPlaceholder()` holds. `setHistory` copies the list and repaints only when it differs.
 * `curve` maps the values to points scaled against 1.3 times their peak; the closed variant is
 * filled with a fading accent gradient, and the open one is stroked on top as the line.
 */
#include "NotchUI/Pages/LoadSparkline.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Finite.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

LoadSparkline::LoadSparkline(QWidget* parent) : QWidget(parent) {
    refreshOnAppearanceChange(this);
}

void LoadSparkline::setHistory(const QList<double>& history) {
    if (history != history_) {
        history_ = history;
        update();
    }
}

// A line needs two points, so fewer values give an empty path, which draws nothing.
QPainterPath LoadSparkline::curve(const QList<double>& values, const QSizeF& size, bool closed) {
    QPainterPath path;
    if (values.size() < 2) {
        return path;
    }
    // The peak starts at 0 and non-finite values count as 0, so negative or NaN entries never
    // lower the ceiling.
    double largest = 0;
    for (double value : values) {
        largest = std::max(largest, finiteOrZero(value));
    }
    // 30% headroom above the peak, with a floor of 0.25 so a near-idle history does not fill the
    // graph. Peak 0.5 gives a ceiling of 0.65, where 0.5 plots at 0.77; peak 0.1 gives 0.25, where
    // 0.1 plots at 0.4.
    const double ceiling = std::max(1.3 * largest, 0.25);
    const double w = size.width();
    const double h = size.height();
    // Points spread evenly from x 0 to x w: 5 values across a width of 100 step by 25.
    const double step = w / static_cast<double>(values.size() - 1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const double share = std::min(finiteOrZero(values[i]) / ceiling, 1.0);
        // A 2-point margin top and bottom: share 0 sits at h − 2, and share 1 at y 2.
        const QPointF point(step * static_cast<double>(i), h - 2 - (h - 4) * share);
        if (i == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    // Closing down to the bottom corners turns the line into the area under it for the fill.
    if (closed) {
        path.lineTo(w, h);
        path.lineTo(0, h);
        path.closeSubpath();
    }
    return path;
}

void LoadSparkline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const double radius = Appearance::shared().innerRadius(8);
    OpaqueLayer::fillRoundedRect(painter, frame, radius, Palette::surface());

    // Returns before any curve is drawn; the text sits bottom-left, inset by 8.
    if (showsPlaceholder()) {
        painter.setFont(Fonts::font(Appearance::shared().fontSize(9.5), QFont::DemiBold));
        painter.setPen(Palette::textTertiary());
        painter.drawText(
            frame.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignBottom,
            L10n::text(QStringLiteral("load.waiting"), QStringLiteral("Собираем данные…")));
        return;
    }
    const QColor accent = Palette::accent();
    // The gradient runs down the frame from 0.35 to 0.02 alpha, fading the fill toward the bottom.
    QLinearGradient gradient(0, 0, 0, frame.height());
    QColor top = accent;
    top.setAlphaF(0.35f);
    QColor bottom = accent;
    bottom.setAlphaF(0.02f);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    // Filled first so the stroked line is drawn over the fill's top edge.
    OpaqueLayer::fillPath(painter, curve(history_, frame.size(), true), QBrush(gradient));
    QPen line(accent, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    OpaqueLayer::strokePath(painter, curve(history_, frame.size(), false), line);
}

} // namespace quillmere
