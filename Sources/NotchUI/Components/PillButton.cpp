#include "NotchUI/Components/PillButton.h"

#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

PillButton::PillButton(std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), action_(std::move(action)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            const auto copy = action_;
            copy();
        }
    });
}

void PillButton::setParts(const QList<Part>& parts, double spacing) {
    if (parts == parts_ && spacing == spacing_) {
        return;
    }
    parts_ = parts;
    spacing_ = spacing;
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

double PillButton::partWidth(const Part& part) const {
    if (!part.symbol.isEmpty()) {
        return part.font.pixelSize();
    }
    return QFontMetricsF(part.font).horizontalAdvance(part.text);
}

QSizeF PillButton::contentSize() const {
    double width = 0;
    double height = 0;
    for (qsizetype i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        width += partWidth(part) + (i > 0 ? spacing_ : 0);
        const double h =
            part.symbol.isEmpty() ? QFontMetricsF(part.font).height() : part.font.pixelSize();
        height = std::max(height, h);
    }
    return {width, height};
}

QSize PillButton::sizeHint() const {
    const QSizeF content = contentSize();
    return {static_cast<int>(std::ceil(content.width() + 2 * horizontal_)),
            static_cast<int>(std::ceil(content.height() + 2 * vertical_))};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const double radius = frame.height() / 2;
    OpaqueLayer::fillRoundedRect(painter, frame, radius, fill_);

    const QSizeF content = contentSize();
    double x = frame.center().x() - content.width() / 2;
    for (const Part& part : parts_) {
        const double w = partWidth(part);
        const QRectF box(x, frame.top(), w, frame.height());
        if (!part.symbol.isEmpty()) {
            SymbolIcon::paint(painter, box, part.symbol, part.font.pixelSize(), part.color);
        } else {
            painter.setFont(part.font);
            painter.setPen(part.color);
            painter.drawText(box.adjusted(-1, 0, 1, 0), Qt::AlignCenter, part.text);
        }
        x += w + spacing_;
    }
}

} // namespace quillmere
