/*
 * Wraps PartsRow in a clickable capsule. setParts, setInsets and setFill store their values and
 * repaint, and relayout where size is affected, only when something changed. sizeHint is the row's
 * size plus the insets on both sides. paintEvent fills a capsule over the whole widget, then
 * centres the row across it.
 */
#include "NotchUI/Components/PillButton.h"

#include "NotchUI/Design/OpaqueLayer.h"

#include <QPainter>

#include <cmath>

namespace quillmere {

PillButton::PillButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    // Clicking never takes keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            // Calling a copy keeps the callable alive even if the action destroys the button.
            const auto copy = action_;
            copy();
        }
    });
}

void PillButton::setParts(const QList<Part>& parts, double spacing) {
    // Unchanged parts and spacing cause no relayout or repaint.
    if (parts == parts_ && spacing == spacing_) {
        return;
    }
    parts_ = parts;
    spacing_ = spacing;
    // The accessible name joins only the texts; symbol-only parts add nothing.
    setAccessibleName(label());
    updateGeometry();
    update();
}

QString PillButton::label() const {
    QStringList texts;
    for (const Part& part : parts_) {
        if (!part.text.isEmpty()) {
            texts << part.text;
        }
    }
    return texts.join(QLatin1Char(' '));
}

void PillButton::setInsets(double horizontal, double vertical) {
    if (horizontal == horizontal_ && vertical == vertical_) {
        return;
    }
    horizontal_ = horizontal;
    vertical_ = vertical;
    updateGeometry();
    update();
}

void PillButton::setFill(const QColor& fill) {
    if (fill != fill_) {
        fill_ = fill;
        update();
    }
}

QSizeF PillButton::contentSize() const {
    return PartsRow::size(parts_, spacing_);
}

QSize PillButton::sizeHint() const {
    const QSizeF content = contentSize();
    // Content 40.3 × 14 with insets 10 and 4 gives ceil(60.3) = 61 by ceil(22) = 22.
    return {static_cast<int>(std::ceil(content.width() + 2 * horizontal_)),
            static_cast<int>(std::ceil(content.height() + 2 * vertical_))};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    // A radius of half the height turns both ends into half circles.
    const double radius = frame.height() / 2;
    OpaqueLayer::fillRoundedRect(painter, frame, radius, fill_);

    // The parts are painted over the fill, centred across the full frame, insets included.
    PartsRow::paint(painter, frame, parts_, spacing_);
}

} // namespace quillmere
