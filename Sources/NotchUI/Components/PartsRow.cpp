/*
 * Measures and paints a row of symbols and texts placed left to right with fixed spacing. size and
 * paint both take each part's width from partWidth, so what paint draws matches what size reports.
 */
#include "NotchUI/Components/PartsRow.h"

#include "NotchUI/Design/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quillmere {

double PartsRow::partWidth(const Part& part) {
    // A symbol is square, as wide as the font's pixel size; a text is as wide as its advance.
    if (!part.symbol.isEmpty()) {
        return part.font.pixelSize();
    }
    return QFontMetricsF(part.font).horizontalAdvance(part.text);
}

QSizeF PartsRow::size(const QList<Part>& parts, double spacing) {
    double width = 0;
    double height = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        // Spacing comes only between parts: widths 10, 20 and 10 with spacing 4 give 48.
        width += partWidth(part) + (i > 0 ? spacing : 0);
        const double h =
            part.symbol.isEmpty() ? QFontMetricsF(part.font).height() : part.font.pixelSize();
        height = std::max(height, h);
    }
    return {width, height};
}

void PartsRow::paint(QPainter& painter, const QRectF& frame, const QList<Part>& parts,
                     double spacing) {
    // The row starts half its width left of the frame's centre, so a row wider than the frame
    // overhangs both sides equally.
    double x = frame.center().x() - size(parts, spacing).width() / 2;
    for (const Part& part : parts) {
        const double w = partWidth(part);
        const QRectF box(x, frame.top(), w, frame.height());
        if (!part.symbol.isEmpty()) {
            SymbolIcon::paint(painter, box, part.symbol, part.font.pixelSize(), part.color);
        } else {
            painter.setFont(part.font);
            painter.setPen(part.color);
            painter.drawText(box.adjusted(-1, 0, 1, 0), Qt::AlignCenter, part.text);
        }
        x += w + spacing;
    }
}

} // namespace quillmere
