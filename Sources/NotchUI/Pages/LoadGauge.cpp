/*
 * Draws one gauge: a header row with the symbol, a title fitted to whatever width the caption
 * leaves, and a right-aligned caption, then a capsule track with its filled bar pinned to the
 * bottom edge. `display` keeps the raw value and the caption, and drives an `AnimatedValue` toward
 * the clamped share. Each animation step repaints only the bar strip. `paintEvent` reads the
 * moving share through `barWidth()`, while the bar's colour comes from the stored target `value_`,
 * so the colour switches at once and the width glides.
 */
#include "NotchUI/Pages/LoadGauge.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/FittedText.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Horizontal gap after the symbol, and again between the fitted title and the caption.
constexpr double headerGap = 6;
// Only counted in `preferredHeight`; painting pins the bar to the bottom, so any extra height ends
// up in this gap.
constexpr double gaugeBarGap = 4;

double gaugeSymbolSize() {
    return Appearance::shared().fontSize(11);
}
// The header is as tall as the taller of the two fonts or the symbol, so none of them is clipped.
// It is also the area repainted when only the caption changes.
double headerHeight() {
    return std::max({QFontMetricsF(Typo::captionStrong()).height(),
                     QFontMetricsF(Typo::caption()).height(), gaugeSymbolSize()});
}
// Non-finite input counts as 0, and anything else is clamped: 1.4 gives 1, and -0.2 gives 0.
double clampedShare(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

} // namespace

LoadGauge::LoadGauge(const QString& symbol, const QString& title, QWidget* parent)
    : QWidget(parent), symbol_(symbol), title_(title), share_(new AnimatedValue(0, this)) {
    // Each animation step repaints only the bottom strip where the bar lies. The height is rounded
    // up so a fractional bar height still covers every pixel row.
    connect(share_, &AnimatedValue::valueChanged, this, [this] {
        update(0, height() - static_cast<int>(std::ceil(barHeight)), width(),
               static_cast<int>(std::ceil(barHeight)));
    });
    refreshOnAppearanceChange(this);
}

double LoadGauge::barWidthFor(double value, double fullWidth) {
    // A negative or non-finite width counts as 0. The 3-point floor keeps a sliver visible at
    // share 0: width 200 at 0.5 gives 100, and at 0 gives 3.
    const double full = std::isfinite(fullWidth) ? std::max(fullWidth, 0.0) : 0.0;
    return std::max(full * clampedShare(value), 3.0);
}

QColor LoadGauge::barColorFor(double value) {
    // The threshold is strict and uses the unclamped value: 0.85 stays accent, 0.86 turns warning.
    const double share = std::isfinite(value) ? value : 0.0;
    return share > 0.85 ? Palette::warning() : Palette::accent();
}

void LoadGauge::display(double value, const QString& caption, bool animated) {
    const double share = std::isfinite(value) ? value : 0.0;
    if (caption != caption_) {
        caption_ = caption;
        update(0, 0, width(), static_cast<int>(std::ceil(headerHeight())));
    }
    // Same finite value: no new animation is started.
    if (share != value_) {
        // Compared before `value_` is overwritten. A colour change gets a full repaint, so the new
        // colour shows even if the animated value does not move.
        const bool recolour = barColorFor(share) != barColorFor(value_);
        value_ = share;
        // Only the animation target is clamped. `value()` can still report 1.2 while the bar is
        // full.
        share_->animateTo(clampedShare(share), animated ? Motion::subtle() : Animation::instant());
        if (recolour) {
            update();
        }
    } else if (!animated && share_->isAnimating()) {
        share_->setValue(clampedShare(share));
    }
}

double LoadGauge::barWidth() const {
    // Uses the animated share, not `value_`, so mid-animation the width lies between the old and
    // new values.
    return barWidthFor(share_->value(), width());
}

bool LoadGauge::isAnimating() const {
    return share_->isAnimating();
}

int LoadGauge::preferredHeight() const {
    // For example, a header of 14.3 gives 14.3 + 4 + 6 = 24.3, rounded up to 25.
    return static_cast<int>(std::ceil(headerHeight() + gaugeBarGap + barHeight));
}

void LoadGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double header = headerHeight();

    const double symbol = gaugeSymbolSize();
    SymbolIcon::paint(painter, QRectF(0, 0, symbol, header), symbol_, symbol,
                      Palette::textSecondary());
    double x = symbol + headerGap;
    const QFont title = Typo::captionStrong();
    const QFont caption = Typo::caption();
    const double captionWidth = QFontMetricsF(caption).horizontalAdvance(caption_);
    // The title gets the width left after the symbol, a gap and the caption, on one line. With w
    // 200, a symbol of 11 and a caption of 50: 200 − 17 − 6 − 50 = 127.
    const FittedText titleText =
        FittedText::fit(title_, title, w - x - headerGap - captionWidth, 1);
    painter.setFont(titleText.font);
    painter.setPen(Palette::textPrimary());
    painter.drawText(QRectF(x, 0, w - x, header), Qt::AlignLeft | Qt::AlignVCenter, titleText.text);
    painter.setFont(caption);
    painter.setPen(Palette::textSecondary());
    // The caption is right-aligned across the full width; the fitted title keeps clear of it.
    painter.drawText(QRectF(0, 0, w, header), Qt::AlignRight | Qt::AlignVCenter, caption_);

    // A radius of half the height makes the track a capsule, whatever the widget's height.
    const QRectF track(0, height() - barHeight, w, barHeight);
    const double radius = barHeight / 2;
    OpaqueLayer::fillRoundedRect(painter, track, radius, Palette::track());
    OpaqueLayer::fillRoundedRect(painter, QRectF(track.left(), track.top(), barWidth(), barHeight),
                                 radius, barColor());
}

} // namespace quillmere
