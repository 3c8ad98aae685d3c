/*
 * Keeps a target level and an animated shown level. setLevel clamps the input and animates shown_
 * towards it. Every animation step repaints, and paintEvent draws the track capsule first, then
 * the accent fill clipped to that same capsule.
 */
#include "NotchUI/Components/LevelBar.h"

#include "NotchCore/Voice/VoicePhase.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere {

LevelBar::LevelBar(QWidget* parent) : QWidget(parent), shown_(new AnimatedValue(0, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
    connect(shown_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void LevelBar::setLevel(float level) {
    const float clamped = VoicePhase::clampedLevel(level);
    // Equal levels return early, so repeated samples do not restart the animation.
    if (clamped == level_) {
        return;
    }
    level_ = clamped;
    shown_->animateTo(clamped, Motion::curve(Animation::timing(Animation::Curve::linear, 0.08)));
}

double LevelBar::shownLevel() const {
    return shown_->value();
}

void LevelBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF bar(0, 0, width(), 4);
    painter.setBrush(Palette::track());
    painter.drawRoundedRect(bar, 2, 2);
    // The fill is held to the bar's width: on a 100-point bar, a level of 0.3 fills 30 points.
    const double filled = bar.width() * std::clamp(shownLevel(), 0.0, 1.0);
    if (filled > 0) {
        QPainterPath capsule;
        capsule.addRoundedRect(bar, 2, 2);
        // Clipping to the capsule rounds the fill's left end like the track, while its right end
        // stays square.
        painter.setClipPath(capsule);
        painter.setBrush(Palette::accent());
        painter.drawRect(QRectF(0, 0, filled, 4));
    }
}

} // namespace quillmere
