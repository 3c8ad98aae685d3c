/*
 * Shows a fraction the owner holds in value_, drawn by fill_ and thickness_. A left press starts a
 * drag by setting dragValue_ and thickening the bar; moves update the fill at once and report
 * through onChange. Release reports the final fraction through onCommit, then animates the fill
 * back to value_ and the thickness back to height_. While onCommit runs, isCommitting_ makes
 * setValue only store the value.
 */
#include "NotchUI/Components/MiniSlider.h"

#include "NotchUI/Components/CapsulePainter.h"
#include "NotchUI/Components/DragTaking.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// NaN becomes 0, and infinities clamp to 0 or 1.
double clamped(double fraction) {
    if (std::isnan(fraction)) {
        return 0;
    }
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace

// A height that is negative or not finite becomes 0. The fill starts at the clamped value with no
// animation.
MiniSlider::MiniSlider(double value, std::optional<QColor> tint, double height,
                       std::function<void(double)> onChange, std::function<void(double)> onCommit,
                       QWidget* parent)
    : QWidget(parent), value_(value), tint_(tint),
      height_(std::isfinite(height) ? std::max(0.0, height) : 0), onChange_(std::move(onChange)),
      onCommit_(std::move(onCommit)), fill_(new AnimatedValue(clamped(value), this)),
      thickness_(new AnimatedValue(height_, this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // A drag along the bar sets the value; it never turns the panel's pages.
    DragTaking::mark(this);
    connect(fill_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(thickness_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    refreshOnAppearanceChange(this);
}

void MiniSlider::setValue(double value) {
    // value_ is stored even during a drag, but the fill is left alone so that the pointer's
    // fraction stays shown.
    value_ = value;
    if (isCommitting_) {
        return; // the end of the drag animates to it
    }
    if (!dragValue_) {
        fill_->setValue(clamped(value));
    }
    update();
}

void MiniSlider::setTint(std::optional<QColor> tint) {
    if (tint_ != tint) {
        tint_ = tint;
        update();
    }
}

double MiniSlider::shownFraction() const {
    // During a drag, the pointer's fraction is shown directly rather than the animated one.
    return clamped(dragValue_ ? *dragValue_ : fill_->value());
}

double MiniSlider::barThickness() const {
    return thickness_->value();
}

double MiniSlider::trackWidth() const {
    // Divisions below are by this width: never less than one point.
    return std::max<double>(width(), 1);
}

double MiniSlider::fillWidth() const {
    // The fill is never narrower than the resting thickness: on a 160-point track 4 points thick,
    // a fraction of 0.01 gives 1.6, which is raised to 4.
    return std::max(height_, trackWidth() * shownFraction());
}

QSize MiniSlider::sizeHint() const {
    return {160, static_cast<int>(std::lround(Metric::sliderTrackHeight()))};
}

QSize MiniSlider::minimumSizeHint() const {
    return {0, static_cast<int>(std::lround(Metric::sliderTrackHeight()))};
}

void MiniSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double thick = barThickness();
    // The bar is centred vertically, so the 2 extra points of a drag add 1 above and 1 below.
    const double top = (height() - thick) / 2;
    const double w = width();
    CapsulePainter::fillPathAsSet(painter, QRectF(0, top, w, thick), Palette::track());
    CapsulePainter::fillPathAsSet(painter, QRectF(0, top, fillWidth(), thick),
                                  tint_.value_or(Palette::textPrimary()));
}

double MiniSlider::fractionAt(double x) const {
    // Positions outside the bar clamp: x = -5 gives 0, and x = 200 on a 160-point bar gives 1.
    return clamped(x / trackWidth());
}

void MiniSlider::dragTo(double x) {
    const double f = fractionAt(x);
    // Setting dragValue_ is what marks a drag as running, and mouseMoveEvent and mouseReleaseEvent
    // check it.
    dragValue_ = f;
    fill_->setValue(f);
    update();
    if (onChange_) {
        onChange_(f);
    }
}

void MiniSlider::mousePressEvent(QMouseEvent* event) {
    // Other buttons pass to QWidget and start no drag.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    thickness_->animateTo(height_ + 2, Motion::subtle());
    dragTo(event->position().x());
}

void MiniSlider::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a drag running, such as after release, go to the base class.
    if (!dragValue_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    dragTo(event->position().x());
}

void MiniSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing a different button keeps the drag running.
    if (!dragValue_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const double f = fractionAt(event->position().x());
    fill_->setValue(f);
    dragValue_.reset();
    // The flag makes a setValue called from inside onCommit store value_ without touching the
    // fill, which is animated just below.
    isCommitting_ = true;
    if (onCommit_) {
        onCommit_(f);
    }
    isCommitting_ = false;
    // Back to what the owner holds, including a value it stored from the commit.
    fill_->animateTo(clamped(value_), Motion::subtle());
    // The extra thickness from the press eases back to the resting height.
    thickness_->animateTo(height_, Motion::subtle());
    update();
}

} // namespace quillmere
