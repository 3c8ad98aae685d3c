#include "NotchUI/Pages/NoteRowLine.h"

#include "NotchUI/Components/ElidedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

namespace quillmere {

NoteRowLine::Laid& NoteRowLine::at(const QString& text, const QFont& font, double width,
                                   Qt::LayoutDirection direction) {
    for (Laid& laid : kept_) {
        // The row's text is shared with the one kept: no comparison of long texts.
        if (laid.width == width && laid.direction == direction &&
            (laid.text.isSharedWith(text) || laid.text == text) && laid.font == font) {
            return laid;
        }
    }
    Laid& laid = kept_[next_];
    next_ = (next_ + 1) % kept_.size();
    laid.text = text;
    laid.font = font;
    laid.width = width;
    laid.direction = direction;
    const QFontMetricsF metrics(font);
    laid.shown = ElidedText::elide(text, metrics, width);
    laid.ascent = metrics.ascent();
    // As drawText shows a line: a tab is one space.
    QString drawn = laid.shown;
    drawn.replace(u'\t', u' ');
    laid.line = std::make_unique<QTextLayout>(drawn, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    laid.line->setTextOption(option);
    laid.line->setCacheEnabled(true);
    laid.line->beginLayout();
    QTextLine line = laid.line->createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
    }
    laid.line->endLayout();
    laidOut_ += drawn.size();
    return laid;
}

QString NoteRowLine::shown(const QString& text, const QFont& font, double width) {
    return at(text, font, width).shown;
}

void NoteRowLine::draw(QPainter& painter, const QPointF& topLeft, const QString& text,
                       const QFont& font, double width) {
    Laid& laid = at(text, font, width, painter.layoutDirection());
    const QTextLine line = laid.line->lineCount() > 0 ? laid.line->lineAt(0) : QTextLine();
    if (laid.shown.isEmpty() || !line.isValid()) {
        return;
    }
    // The line's own ascent is that of the tallest font its text is shaped in.
    const QPointF origin(topLeft.x(), topLeft.y() + laid.ascent - line.ascent());
    if (line.naturalTextWidth() > width) {
        // Cut at the sides only: a line's height and more above and below it leave every mark
        // of its glyphs whole.
        painter.save();
        painter.setClipRect(
            QRectF(topLeft.x(), origin.y() - line.height(), width, 3 * line.height()),
            Qt::IntersectClip);
        laid.line->draw(&painter, origin);
        painter.restore();
        return;
    }
    laid.line->draw(&painter, origin);
}

} // namespace quillmere
