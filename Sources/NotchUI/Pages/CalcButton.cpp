/*
 * Paints one calculator key as a rounded tile with its title centred on it. The font and colours
 * come from the key's kind, which is read from its action on every paint, and sizes and radius
 * come from the shared appearance. The button dims its tile while hovered, and each click runs the
 * action it was given.
 */
#include "NotchUI/Pages/CalcButton.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"

#include <QPainter>

namespace quillmere {

CalcButton::CalcButton(const CalculatorKeypad::Key& key, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), key_(key), action_(std::move(action)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(key_.title);
    // Runs a copy of action_, so the callable being executed is not the member itself; a button
    // made without an action does nothing on a click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            const auto copy = action_;
            copy();
        }
    });
    refreshOnAppearanceChange(this);
}

void CalcButton::setKey(const CalculatorKeypad::Key& key) {
    // An equal key returns at once, so when readKeypad sets every key again after a locale change,
    // only the keys that actually changed repaint.
    if (key == key_) {
        return;
    }
    key_ = key;
    setAccessibleName(key_.title);
    update();
}

// The separator maps to digit so it shares the digits' font and colours; any action kind not
// listed falls to other.
CalcButton::Kind CalcButton::kind(const CalculatorAction& action) {
    switch (action.kind()) {
    case CalculatorAction::Kind::digit:
    case CalculatorAction::Kind::separator:
        return Kind::digit;
    case CalculatorAction::Kind::operation:
        return Kind::operation;
    case CalculatorAction::Kind::equals:
        return Kind::equals;
    default:
        return Kind::other;
    }
}

// Digit-kind keys get the medium font asked at size 14; every other kind gets demi-bold at 13.
QFont CalcButton::titleFont() const {
    const Appearance& look = Appearance::shared();
    return kind(key_.action) == Kind::digit ? Fonts::font(look.fontSize(14), QFont::Medium)
                                            : Fonts::font(look.fontSize(13), QFont::DemiBold);
}

QColor CalcButton::titleColor() const {
    switch (kind(key_.action)) {
    case Kind::operation:
        return Palette::accentOnSurface();
    case Kind::equals:
        return Palette::onAccentText();
    default:
        return Palette::textPrimary();
    }
}

QColor CalcButton::backgroundColor() const {
    switch (kind(key_.action)) {
    case Kind::operation:
        return Palette::surfaceStrong();
    case Kind::equals:
        return Palette::accent();
    default:
        return Palette::surface();
    }
}

// Only the tile is drawn at the hover opacity (0.75 hovered, 1.0 otherwise); save and restore put
// the opacity back to full before the title, so the text never dims.
void CalcButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Appearance::shared().innerRadius(8);
    const QRectF tile(rect());
    painter.save();
    painter.setOpacity(backgroundOpacity());
    OpaqueLayer::fillRoundedRect(painter, tile, radius, backgroundColor());
    painter.restore();
    painter.setFont(titleFont());
    painter.setPen(titleColor());
    painter.drawText(tile, Qt::AlignCenter, key_.title);
}

void CalcButton::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void CalcButton::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

// Repaints only on a real change, so repeated enter or leave events cost no paint.
void CalcButton::setHovering(bool value) {
    if (hovering_ != value) {
        hovering_ = value;
        update();
    }
}

} // namespace quillmere
