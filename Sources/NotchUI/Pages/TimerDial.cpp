/*
 * Turns an optional TimerInfo into what the dial shows (arc share, tint, clock text and state
 * line) through the static *For helpers, and paints them. display() is the single entry point. It
 * caches tint, clock and state and repaints only when one of them differs. It hands the arc share
 * to an AnimatedValue, and every step of that value repaints. paintEvent draws the track ring,
 * then the tinted arc from the animated value, then the clock and state lines as one vertically
 * centred block.
 */
#include "NotchUI/Pages/TimerDial.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

QFont clockFont() {
    return Fonts::font(Appearance::shared().fontSize(26), QFont::Medium);
}

QFont stateFont() {
    return Fonts::font(Appearance::shared().fontSize(9.5), QFont::DemiBold);
}

} // namespace

// The cached fields start from the no-timer values, so the dial shows a full accent ring, 0:00 and
// the idle line before display() is first called. The arc's start value 1 equals arcFor(nullopt).
TimerDial::TimerDial(QWidget* parent)
    : QWidget(parent), arc_(new AnimatedValue(1, this)), tint_(tintFor(std::nullopt)),
      clock_(clockFor(std::nullopt)), state_(stateFor(std::nullopt)) {
    connect(arc_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    refreshOnAppearanceChange(this);
}

// The share of time left is 1 − progress: progress 0.25 gives 0.75. A missing timer or a
// non-finite progress gives the full ring 1. Progress of 1 or more falls to the 0.001 floor.
double TimerDial::arcFor(const std::optional<TimerInfo>& info) {
    const double progress = info ? info->progress() : 0;
    const double left = std::isfinite(progress) ? 1 - progress : 1;
    // A dot-sized piece stays at the end.
    return std::max(left, 0.001);
}

QColor TimerDial::tintFor(const std::optional<TimerInfo>& info) {
    if (!info) {
        return Palette::accent();
    }
    // Checked before the stage, so a finished rest timer still takes the warning colour.
    if (info->isFinished) {
        return Palette::warning();
    }
    if (info->stage == TimerInfo::Stage::rest) {
        return Palette::success();
    }
    return Palette::accent();
}

QString TimerDial::clockFor(const std::optional<TimerInfo>& info) {
    // A negative remaining time is shown as zero, never as a negative clock.
    return info ? Format::clock(std::max(info->remaining, 0.0)) : QStringLiteral("0:00");
}

QString TimerDial::stateFor(const std::optional<TimerInfo>& info) {
    if (!info) {
        return L10n::text(QStringLiteral("timer.idle"), QStringLiteral("Не запущен"));
    }
    if (info->isFinished) {
        return L10n::text(QStringLiteral("timer.done"), QStringLiteral("Время вышло"));
    }
    return TimerInfo::title(info->stage);
}

void TimerDial::display(const std::optional<TimerInfo>& info, bool animated) {
    const QColor tint = tintFor(info);
    const QString clock = clockFor(info);
    const QString state = stateFor(info);
    if (tint != tint_ || clock != clock_ || state != state_) {
        tint_ = tint;
        clock_ = clock;
        state_ = state;
        update();
    }
    const double target = arcFor(info);
    // A new target moves the arc, instantly when not animated. With the same target and animation
    // now off, a move still in flight is snapped to its end, which is what
    // TimerPane::setAnimated(false) calls on.
    if (target != arc_->target()) {
        arc_->animateTo(target, animated ? Motion::subtle() : Animation::instant());
    } else if (!animated && arc_->isAnimating()) {
        arc_->setValue(target);
    }
}

double TimerDial::arc() const {
    return arc_->value();
}

double TimerDial::targetArc() const {
    return arc_->target();
}

bool TimerDial::isAnimating() const {
    return arc_->isAnimating();
}

void TimerDial::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    // Inset by half the stroke so the 7-wide line stays inside the square: a 132 square gives a
    // ring rect from 3.5 to 128.5.
    const QRectF ring =
        square.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);

    const QRectF reach = square.adjusted(-1, -1, 1, 1);
    OpaqueLayer::draw(painter, reach, Palette::track(), [&ring](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, lineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(ring);
    });

    // From the top, clockwise: Qt counts angles counter-clockwise in 1/16 degrees.
    const double share = std::clamp(arc_->value(), 0.0, 1.0);
    OpaqueLayer::draw(painter, reach, tint_, [&ring, share](QPainter& p, const QColor& ink) {
        p.setPen(QPen(ink, lineWidth, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A share of 0.75 gives a span of −4320 sixteenths, 270 degrees clockwise from 12 o'clock.
        // The round cap is what draws the 0.001 floor as a dot.
        p.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(share * 360 * 16)));
    });

    const QFont clock = clockFont();
    const QFont state = stateFont();
    const double clockHeight = QFontMetricsF(clock).height();
    const double stateHeight = QFontMetricsF(state).height();
    const double spacing = 2;
    // Clock, a 2-pixel gap and state are stacked, and the whole stack is centred on the square's
    // middle.
    const double top = square.center().y() - (clockHeight + spacing + stateHeight) / 2;
    painter.setFont(clock);
    painter.setPen(Palette::textPrimary());
    painter.drawText(QRectF(square.left(), top, side, clockHeight), Qt::AlignCenter, clock_);
    painter.setFont(state);
    painter.setPen(Palette::textSecondary());
    painter.drawText(QRectF(square.left(), top + clockHeight + spacing, side, stateHeight),
                     Qt::AlignCenter, state_);
}

} // namespace quillmere
