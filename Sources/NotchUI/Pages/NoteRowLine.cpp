#include "NotchUI/Pages/NoteRowLine.h"

#include "NotchUI/Components/ElidedText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quillmere {

NoteRowLine::Laid& NoteRowLine::at(const QString& text, const QFont& font, double width) {
    for (Laid& laid : kept_) {
        // The row's text is shared with the one kept: no comparison of long texts.
        if (laid.width == width && (laid.text.isSharedWith(text) || laid.text == text) &&
            laid.font == font) {
            return laid;
        }
    }
    Laid& laid = kept_[next_];
    next_ = (next_ + 1) % kept_.size();
    laid.text = text;
    laid.font = font;
    laid.width = width;
    laid.shown = ElidedText::elide(text, QFontMetricsF(font), width);
    // As drawText shows a line: a tab is one space.
    QString drawn = laid.shown;
    drawn.replace(u'\t', u' ');
    laid.line = QStaticText(drawn);
    laid.line.setTextFormat(Qt::PlainText);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    laid.line.setTextOption(option);
    laid.line.prepare(QTransform(), font);
    laid.leading = QFontMetricsF(font).leading();
    laidOut_ += drawn.size();
    return laid;
}

QString NoteRowLine::shown(const QString& text, const QFont& font, double width) {
    return at(text, font, width).shown;
}

void NoteRowLine::draw(QPainter& painter, const QPointF& topLeft, const QString& text,
                       const QFont& font, double width, double height) {
    Laid& laid = at(text, font, width);
    if (laid.shown.isEmpty()) {
        return;
    }
    QTextOption option = laid.line.textOption();
    if (option.textDirection() != painter.layoutDirection()) {
        option.setTextDirection(painter.layoutDirection());
        laid.line.setTextOption(option);
    }
    painter.setFont(font);
    const QSizeF size = laid.line.size();
    // Glyphs taller than the box (a fallback font's) are cut at its edges, as drawText cuts them.
    if (size.height() - laid.leading > height || size.width() > width) {
        painter.save();
        painter.setClipRect(QRectF(topLeft, QSizeF(width, height)), Qt::IntersectClip);
        painter.drawStaticText(topLeft, laid.line);
        painter.restore();
        return;
    }
    painter.drawStaticText(topLeft, laid.line);
}

} // namespace quillmere
