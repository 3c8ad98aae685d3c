/*
 * A list row that shows a remove button only while the page's shared hover names its id, on a
 * background that fades between two surface colours as that hover comes and goes. The row only
 * writes the page's hover on enter and leave; the button's visibility and the fade change when
 * `refresh` reads the hover back. Subclasses paint their texts with `paintBackground` and
 * `paintAge`, supply `activate` for a left click and `firstLineHeight` for placing the button.
 * `trailingWidth` and `resizeEvent` both use the same 6-pixel overhang of the button.
 */
#include "NotchUI/Components/RemovableRow.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/ColorMix.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quillmere {

RemovableRow::RemovableRow(const QUuid& id, Hover hover, std::function<void()> remove,
                           QWidget* parent)
    : QWidget(parent), id_(id), hover_(std::move(hover)), hoverShare_(new AnimatedValue(0, this)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The button's callback holds its own copies of `set` and `remove`, not `this`, so it reads no
    // member of the row while `remove` runs; the hover is cleared before the removal.
    const auto set = hover_.set;
    remove_ = new GlyphButton(
        QStringLiteral("xmark"), 9, QFont::Medium, Palette::textTertiary(), false,
        [set, remove = std::move(remove)] {
            set(std::nullopt);
            remove();
        },
        this);
    remove_->setObjectName(QStringLiteral("remove"));
    // Each step of the fade repaints the row.
    connect(hoverShare_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

bool RemovableRow::showsRemoveButton() const {
    // The button shows only when the page's hovered id is this row's id, so no row keeps a hover
    // of its own.
    return hover_.current() == id_;
}

void RemovableRow::refresh() {
    const bool hovered = showsRemoveButton();
    remove_->setVisible(hovered);
    // The share runs from 0 to 1 and picks the background mix in `paintBackground`.
    hoverShare_->animateTo(hovered ? 1 : 0, Motion::subtle());
    update();
}

void RemovableRow::followPointer(bool under) {
    hover_.set(under ? std::optional<QUuid>(id_) : std::nullopt);
}

void RemovableRow::settleHover() {
    // Jumps to the fade's target, so the next paint shows the final colour.
    hoverShare_->setValue(hoverShare_->target());
}

double RemovableRow::trailingWidth(const QString& age, const QFont& caption) const {
    if (showsRemoveButton()) {
        // The button's width less the 6 pixels it reaches past the margin: a 22-pixel-wide button
        // takes 16.
        return remove_->sizeHint().width() - 6;
    }
    return std::ceil(QFontMetricsF(caption).horizontalAdvance(age));
}

void RemovableRow::paintBackground(QPainter& painter) const {
    const double radius = Appearance::shared().innerRadius(8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixColors(Palette::surface(), Palette::surfaceStrong(), hoverShare_->value()));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void RemovableRow::paintAge(QPainter& painter, const QString& age, const QFont& body,
                            const QFont& caption) const {
    if (showsRemoveButton()) {
        return;
    }
    const QFontMetricsF bodyMetrics(body);
    const QFontMetricsF captionMetrics(caption);
    const double ageWidth = std::ceil(captionMetrics.horizontalAdvance(age));
    painter.setFont(caption);
    painter.setPen(Palette::textTertiary());
    // Lines the caption's baseline up with the body's first line: with ascents 13 and 10, `ageTop`
    // is 5 + 3 = 8, so both baselines sit at 18.
    const double ageTop = top + (bodyMetrics.ascent() - captionMetrics.ascent());
    painter.drawText(
        QRectF(width() - side - ageWidth, ageTop, ageWidth + 1, captionMetrics.height()),
        Qt::AlignRight | Qt::AlignTop, age);
}

void RemovableRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hover_.set(id_);
}

void RemovableRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The next row's enter can come before this leave, and clearing then would undo that row's
    // hover.
    if (hover_.current() == id_) {
        hover_.set(std::nullopt);
    }
}

void RemovableRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release after the pointer was dragged off the row does not activate it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RemovableRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button's glyph lines up with the age it replaces; its frame reaches past the margin.
    const QSize button = remove_->sizeHint();
    const int y =
        static_cast<int>(std::lround(top + firstLineHeight() / 2 - button.height() / 2.0));
    remove_->setGeometry(width() - static_cast<int>(side) - button.width() + 6, std::max(0, y),
                         button.width(), button.height());
}

} // namespace quillmere
