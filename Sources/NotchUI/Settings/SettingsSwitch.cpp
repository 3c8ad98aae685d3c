#include "NotchUI/Settings/SettingsSwitch.h"

#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Settings/SettingsLook.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere {

namespace {

constexpr int trackWidth = 34;
constexpr int trackHeight = 20;
constexpr double knobInset = 2;

} // namespace

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    refreshOnAppearanceChange(this);
    connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
}

QSize SettingsSwitch::sizeHint() const {
    return {trackWidth + 2, trackHeight + 2};
}

bool SettingsSwitch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track =
        QRectF(0, 0, trackWidth, trackHeight)
            .translated((width() - trackWidth) / 2.0, (height() - trackHeight) / 2.0);
    const double radius = trackHeight / 2.0;
    QColor fill = isChecked() ? Palette::accent() : Palette::track();
    if (!isEnabled()) {
        fill.setAlphaF(fill.alphaF() * 0.45);
    }
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    painter.fillPath(capsule, fill);
    if (!isChecked()) {
        painter.strokePath(capsule, QPen(SettingsLook::hairline(), 0.6));
    }

    const double knob = trackHeight - 2 * knobInset;
    const double x = isChecked() ? track.right() - knobInset - knob : track.left() + knobInset;
    QColor knobColor = QColor::fromRgbF(1, 1, 1, isEnabled() ? 1 : 0.6);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.18), 0.5));
    painter.setBrush(knobColor);
    painter.drawEllipse(QRectF(x, track.top() + knobInset, knob, knob));

    if (hasFocus()) {
        QPen focus(Palette::accent(), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
    }
}

} // namespace quillmere
