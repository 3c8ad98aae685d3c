/*
 * Paints the tile and turns pointer input into its motions and its click. Three animated values
 * hold what changes over time: the press scale, the blend from the off to the on look, and the
 * fill's opacity. Each change of them repaints the widget. `setState`, the mouse handlers and the
 * hover handlers only set targets for those values, and `paintEvent` reads their current values on
 * every frame. The title is fitted to the tile's width in both the accessors and the painter, so
 * what they report matches what is drawn.
 */
#include "NotchUI/Components/ControlTile.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/FittedText.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/ColorMix.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmere {

namespace {

// Fixed, whatever the appearance: the gap between symbol and title and the title's side margin.
constexpr double tileStackSpacing = 3;
constexpr double titlePadding = 3;
// Passed to `FittedText::fit` together with the tile's width less both title paddings, in the
// accessors and in `paintEvent` alike.
constexpr double titleMinimumScale = 0.75;

} // namespace

ControlTile::ControlTile(const QString& symbol, const QString& title, bool isOn,
                         std::optional<QColor> tint, std::function<void()> action, QWidget* parent)
    : QWidget(parent), symbol_(symbol), title_(title), isOn_(isOn), tint_(tint),
      action_(std::move(action)), scale_(new AnimatedValue(1, this)),
      on_(new AnimatedValue(isOn ? 1 : 0, this)), opacity_(new AnimatedValue(1, this)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // `qOverload` picks the no-argument `QWidget::update` among its overloads; every frame of any
    // of the three animations schedules a repaint.
    for (AnimatedValue* value : {scale_, on_, opacity_}) {
        connect(value, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    refreshOnAppearanceChange(this);
}

void ControlTile::setState(const QString& symbol, const QString& title, bool isOn,
                           std::optional<QColor> tint) {
    // Taken before the fields are overwritten, since it compares against the old state.
    const bool switched = isOn != isOn_;
    // An identical state returns without a repaint, so a page rebuilding from its model costs
    // nothing when nothing changed.
    if (!switched && symbol == symbol_ && title == title_ && tint == tint_) {
        return;
    }
    symbol_ = symbol;
    title_ = title;
    isOn_ = isOn;
    tint_ = tint;
    // Only a switch animates; a new symbol, title or tint shows at the next paint without a
    // transition.
    if (switched) {
        on_->animateTo(isOn ? 1 : 0, Motion::subtle());
        // A tile that is on does not fade under the pointer.
        opacity_->animateTo(!isOn && isHovered_ ? hoveredOffOpacity : 1, Motion::subtle());
    }
    update();
}

double ControlTile::scale() const {
    return scale_->value();
}

double ControlTile::onBlend() const {
    return on_->value();
}

double ControlTile::fillOpacity() const {
    return opacity_->value();
}

QColor ControlTile::onFill() const {
    return tint_.value_or(Palette::accent());
}

QColor ControlTile::offFill() {
    return Palette::surface();
}

QSize ControlTile::sizeHint() const {
    // Width is 1.6 tile heights, e.g. a 50-point tile asks for 80 × 50.
    return {int(std::lround(Metric::tileHeight() * 1.6)), int(std::lround(Metric::tileHeight()))};
}

QSize ControlTile::minimumSizeHint() const {
    // Height stays fixed while the width may be squeezed down to 10.
    return {10, int(std::lround(Metric::tileHeight()))};
}

QRectF ControlTile::tileRect() const {
    const double h = Metric::tileHeight();
    // Spans the full width and is centred vertically when the widget is taller than a tile.
    return QRectF(0, (height() - h) / 2, width(), h);
}

// `width()` equals `tileRect().width()`, so this is the font `paintEvent` fits.
QFont ControlTile::titleFont() const {
    return FittedText::fit(title_, Typo::tiny(), std::max(0.0, width() - 2 * titlePadding),
                           titleMinimumScale)
        .font;
}

QString ControlTile::shownTitle() const {
    return FittedText::fit(title_, Typo::tiny(), std::max(0.0, width() - 2 * titlePadding),
                           titleMinimumScale)
        .text;
}

void ControlTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect = tileRect();
    // Translate to the centre, scale, then translate back: the tile shrinks toward its centre,
    // e.g. at 0.95 it loses 2.5% on each side.
    const double s = scale();
    painter.translate(rect.center());
    painter.scale(s, s);
    painter.translate(-rect.center());

    const double blend = onBlend();
    // A blend of 0 gives the surface colour and 1 gives the tint or accent; in-between frames of a
    // switch mix the two.
    QColor fill = mixColorsUnclamped(offFill(), onFill(), blend);
    // The opacity multiplies the mixed colour's own alpha, e.g. alpha 0.5 at hover opacity 0.75
    // becomes 0.375.
    fill.setAlphaF(float(fill.alphaF() * fillOpacity()));
    const double radius = Metric::tileRadius();
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);

    const Appearance& look = Appearance::shared();
    const double iconFrame = look.fontSize(18);
    const FittedText title = FittedText::fit(
        title_, Typo::tiny(), std::max(0.0, rect.width() - 2 * titlePadding), titleMinimumScale);
    const QFontMetricsF metrics(title.font);
    // Symbol frame, gap and title line are centred as one stack, e.g. 18 + 3 + 15 = 36 puts the
    // top 18 above the centre.
    const double stack = iconFrame + tileStackSpacing + metrics.height();
    const double top = rect.center().y() - stack / 2;

    SymbolIcon::paint(painter, QRectF(rect.left(), top, rect.width(), iconFrame), symbol_,
                      look.fontSize(14),
                      mixColorsUnclamped(Palette::textPrimary(), Palette::onAccentText(), blend));
    painter.setFont(title.font);
    painter.setPen(mixColorsUnclamped(Palette::textSecondary(), Palette::onAccentText(), blend));
    painter.drawText(QRectF(rect.left() + titlePadding, top + iconFrame + tileStackSpacing,
                            rect.width() - 2 * titlePadding, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title.text);
}

void ControlTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Kept for the release, which measures the click distance from it.
    pressedAt_ = event->position();
    setPressed(true);
}

void ControlTile::mouseMoveEvent(QMouseEvent* event) {
    // `setPressed` returns at once when the tile is already pressed, so a held drag restarts no
    // animation.
    if (event->buttons() & Qt::LeftButton) {
        setPressed(true);
    }
}

void ControlTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release with no press of this tile behind it is ignored.
    if (event->button() != Qt::LeftButton || !isPressed_) {
        return;
    }
    setPressed(false);
    const QPointF moved = event->position() - pressedAt_;
    // Each axis is checked on its own: a move of (10, 30) is no click.
    if (std::abs(moved.x()) < clickLimit && std::abs(moved.y()) < clickLimit && action_) {
        // Called through a copy, so the action may replace `action_` through `setAction` while it
        // runs.
        const auto action = action_;
        action();
    }
}

void ControlTile::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void ControlTile::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ControlTile::setPressed(bool pressed) {
    // Repeated states do not restart the scale animation.
    if (pressed == isPressed_) {
        return;
    }
    isPressed_ = pressed;
    scale_->animateTo(pressed ? pressedScale : 1, Motion::subtle());
}

void ControlTile::setHovered(bool hovered) {
    if (hovered == isHovered_) {
        return;
    }
    isHovered_ = hovered;
    // An on tile stays fully opaque under the pointer.
    opacity_->animateTo(hovered && !isOn_ ? hoveredOffOpacity : 1, Motion::subtle());
}

} // namespace quillmere
