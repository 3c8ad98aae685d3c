/*
 * Draws one line of text, elided to the current width. It keeps two caches: the shaped line per
 * width and the hint width. Text and font changes clear both caches.
 */
#include "NotchUI/Components/ElidedLabel.h"

#include "NotchUI/Components/ElidedText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

ElidedLabel::ElidedLabel(const QFont& font, const QColor& color, Qt::TextElideMode mode,
                         QWidget* parent)
    : QWidget(parent), color_(color), mode_(mode) {
    setFont(font);
    // Clicks pass through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // An Ignored horizontal policy lets layouts give it any width, down to zero.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text_ != text) {
        text_ = text;
        // Both caches are stale, and the layout must ask for the new hint.
        shownWidth_ = -1;
        hintWidth_ = -1;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
}

void ElidedLabel::setColor(const QColor& color) {
    if (color_ != color) {
        color_ = color;
        update();
    }
}

QString ElidedLabel::line() const {
    QString out = text_;
    // The text is measured and drawn as one line, with each break and tab shown as one space.
    out.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
    return out;
}

QString ElidedLabel::shownText() const {
    // A repaint at the same width reuses the last shaping.
    if (shownWidth_ == width()) {
        return shown_;
    }
    const QFontMetricsF metrics(font());
    const QString whole = line();
    // Right elision and any line that fits go the word way; other modes cut at a character.
    shown_ = mode_ == Qt::ElideRight || ElidedText::fits(whole, metrics, width())
                 ? ElidedText::elide(whole, metrics, width())
                 : ElidedText::elideByCharacter(whole, metrics, width(), mode_);
    shownWidth_ = width();
    return shown_;
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    if (hintWidth_ < 0) {
        // Rounded up as `ElidedText::boxWidth` does.
        hintWidth_ = static_cast<int>(
            std::ceil(ElidedText::advanceUpTo(line(), metrics, ElidedText::widestLine) - 0.01));
    }
    return {hintWidth_, static_cast<int>(std::ceil(metrics.height()))};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, static_cast<int>(std::ceil(QFontMetricsF(font()).height()))};
}

void ElidedLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes both the shaped line and the hint.
    if (event->type() == QEvent::FontChange) {
        shownWidth_ = -1;
        hintWidth_ = -1;
        updateGeometry();
    }
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

} // namespace quillmere
