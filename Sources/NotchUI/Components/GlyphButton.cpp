/*
 * Draws a round button whose backdrop circle is painted through OpaqueLayer and whose symbol is
 * painted through SymbolIcon, both centred in a square frame sized from Appearance. Hover and
 * enabled-state changes go through updateBackdrop, which animates backdrop_, and each animation
 * step repaints the widget. Clicks reach the stored action only when they land inside the circle,
 * which hitButton checks. The widget is registered with refreshOnAppearanceChange at construction.
 */
#include "NotchUI/Components/GlyphButton.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QEnterEvent>
#include <QPainter>

#include <cmath>

namespace quillmere {

GlyphButton::GlyphButton(const QString& symbol, double size, QFont::Weight weight,
                         std::optional<QColor> tint, bool isProminent, std::function<void()> action,
                         QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), weight_(weight), tint_(tint),
      isProminent_(isProminent), action_(std::move(action)), backdrop_(new AnimatedValue(0, this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // An empty action_ makes a click do nothing; setAction can replace it at any time, since the
    // lambda reads the member on each click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
    // Each step of the backdrop animation repaints the button.
    connect(backdrop_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    refreshOnAppearanceChange(this);
}

void GlyphButton::setSymbol(const QString& symbol) {
    if (symbol_ != symbol) {
        symbol_ = symbol;
        update();
    }
}

void GlyphButton::setTint(std::optional<QColor> tint) {
    if (tint_ != tint) {
        tint_ = tint;
        update();
    }
}

double GlyphButton::side() const {
    // The side follows the panel scale from a base of 34 for prominent buttons and 26 for plain
    // ones.
    return Appearance::shared().fontSize(isProminent_ ? 34 : 26);
}

double GlyphButton::backdropOpacity() const {
    // A prominent button ignores the animated value, although hovering still animates backdrop_.
    return isProminent_ ? 1.0 : backdrop_->value();
}

QSize GlyphButton::sizeHint() const {
    // Rounded to whole pixels, so a side of 26.4 gives a 26 by 26 hint.
    const int s = static_cast<int>(std::lround(side()));
    return {s, s};
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);
    const double s = side();
    // The frame stays centred when the layout makes the widget larger than its hint.
    const QRectF frame((width() - s) / 2, (height() - s) / 2, s, s);

    const double backdrop = backdropOpacity();
    if (backdrop > 0) {
        painter.save();
        // The backdrop opacity multiplies the disabled fade, so a half-faded backdrop on a
        // disabled button ends at 0.35 × 0.5.
        painter.setOpacity(painter.opacity() * backdrop);
        OpaqueLayer::draw(painter, frame,
                          isProminent_ ? Palette::surfaceStrong() : Palette::surface(),
                          [&frame](QPainter& p, const QColor& ink) {
                              p.setPen(Qt::NoPen);
                              p.setBrush(ink);
                              p.drawEllipse(frame);
                          });
        painter.restore();
    }
    // The icons have one weight; `weight_` is kept for the day they have more.
    SymbolIcon::paint(painter, frame, symbol_, Appearance::shared().fontSize(size_),
                      tint_.value_or(Palette::textPrimary()));
}

bool GlyphButton::hitButton(const QPoint& pos) const {
    const double s = side();
    const QPointF center(width() / 2.0, height() / 2.0);
    // The 0.5 offset measures from the pixel's centre: on a 26-wide button, pixel 0 lies 12.5 from
    // the centre, just inside a radius of 13.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - center;
    // Squared distances are compared, so no square root is needed.
    return d.x() * d.x() + d.y() * d.y() <= (s / 2) * (s / 2);
}

void GlyphButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    updateBackdrop();
    QAbstractButton::enterEvent(event);
}

void GlyphButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    updateBackdrop();
    QAbstractButton::leaveEvent(event);
}

void GlyphButton::changeEvent(QEvent* event) {
    // Disabling a hovered button fades its backdrop out, and enabling it fades the backdrop back
    // in.
    if (event->type() == QEvent::EnabledChange) {
        updateBackdrop();
    }
    QAbstractButton::changeEvent(event);
}

void GlyphButton::updateBackdrop() {
    backdrop_->animateTo(hovering_ && isEnabled() ? 1.0 : 0.0, Motion::subtle());
}

} // namespace quillmere
