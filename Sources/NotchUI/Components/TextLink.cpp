/*
 * A button that paints its text alone, in the info colour, and runs a callback when clicked. Its
 * size hint is the text's measured width and height, so a fixed size policy keeps it from being
 * wrapped or cut.
 */
#include "NotchUI/Components/TextLink.h"

#include "NotchUI/Design/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace quillmere {

TextLink::TextLink(const QString& text, const QFont& font, std::function<void()> action,
                   QWidget* parent)
    : QAbstractButton(parent) {
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // An empty callback leaves a click doing nothing.
        if (action) {
            action();
        }
    });
}

QSize TextLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up plus one pixel, so fractional advances never clip the last glyph.
    return QSizeF(std::ceil(metrics.horizontalAdvance(text())) + 1, std::ceil(metrics.height()))
        .toSize();
}

void TextLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Palette::info());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quillmere
