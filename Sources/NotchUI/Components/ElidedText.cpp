#include "NotchUI/Components/ElidedText.h"

#include "NotchUI/Components/BidiBalance.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillmere {

namespace {

// Advances are sums of fractional glyph widths: a text that measures a hair over its box, by
// rounding alone, still fits.
constexpr double slack = 0.01;

// Marks that would dangle before the ellipsis ("Время," becomes "Время…").
bool isTrailingMark(QChar c) {
    return c.isSpace() || c == u',' || c == u';' || c == u':' || c == u'-' || c == u'\u2013' ||
           c == u'\u2014' || c == u'(' || c == u'«' || c == u'"';
}

} // namespace

bool ElidedText::fits(const QString& text, const QFontMetricsF& metrics, double width) {
    return std::isfinite(width) && metrics.horizontalAdvance(text) <= width + slack;
}

QString ElidedText::elide(const QString& text, const QFont& font, double width) {
    return elide(text, QFontMetricsF(font), width);
}

QString ElidedText::elide(const QString& text, const QFontMetricsF& metrics, double width) {
    // Eliding the first head that is too wide gives what eliding the whole line would, so a line
    // costs what its width holds, however long it is.
    const QString head =
        shownHead(text, [&](const QString& part) { return !fits(part, metrics, width); });
    if (head.size() < text.size()) {
        return elideTooWide(head, metrics, width);
    }
    return fits(text, metrics, width) ? text : elideTooWide(text, metrics, width);
}

QString ElidedText::shownHead(const QString& text,
                              const std::function<bool(const QString& head)>& tooWide) {
    for (qsizetype take = firstHead; take < text.size(); take *= 2) {
        QString head = text.left(text.at(take - 1).isHighSurrogate() ? take + 1 : take);
        if (tooWide(head)) {
            return head;
        }
    }
    return text;
}

QString ElidedText::elideTooWide(const QString& text, const QFontMetricsF& metrics, double width) {
    const QString mark(ellipsis);
    if (!fits(mark, metrics, width)) {
        return {};
    }
    // The longest run of whole words that fits with the ellipsis. A longer run never measures
    // less, so the runs are searched by halves: a long line costs a few measurements, not one a
    // word.
    std::vector<qsizetype> ends;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    for (qsizetype end = words.toNextBoundary(); end > 0; end = words.toNextBoundary()) {
        if (!(words.boundaryReasons() & QTextBoundaryFinder::EndOfItem)) {
            continue;
        }
        qsizetype kept = end;
        while (kept > 0 && isTrailingMark(text.at(kept - 1))) {
            --kept;
        }
        if (kept == 0 || kept == text.size() || (!ends.empty() && ends.back() == kept)) {
            continue;
        }
        ends.push_back(kept);
    }
    qsizetype best = 0;
    qsizetype low = 0;
    qsizetype high = qsizetype(ends.size());
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const qsizetype end = ends[size_t(middle)];
        if (fits(text.left(end) + mark, metrics, width)) {
            best = end;
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (best > 0) {
        return BidiBalance::head(text, best) + mark;
    }
    // Not even the first word fits: it is cut within, at a character.
    const QString cut = metrics.elidedText(text, Qt::ElideRight, width + slack);
    return fits(cut, metrics, width) ? BidiBalance::rejoined(text, cut, Qt::ElideRight) : mark;
}

QString ElidedText::elideByCharacter(const QString& text, const QFontMetricsF& metrics,
                                     double width, Qt::TextElideMode mode) {
    const QString elided = metrics.elidedText(text, mode, width);
    return elided == text ? text : BidiBalance::rejoined(text, elided, mode);
}

double ElidedText::advanceUpTo(const QString& text, const QFontMetricsF& metrics, double limit) {
    const QString head = shownHead(
        text, [&](const QString& part) { return metrics.horizontalAdvance(part) > limit; });
    return std::min(limit, metrics.horizontalAdvance(head));
}

int ElidedText::boxWidth(const QString& text, const QFont& font) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text) - slack));
}

} // namespace quillmere
