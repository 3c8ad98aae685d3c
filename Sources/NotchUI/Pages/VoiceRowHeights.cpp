#include "NotchUI/Pages/VoiceRowHeights.h"

#include "NotchUI/Components/ShownLines.h"

#include <cmath>

namespace quillmere {

VoiceRowHeights::VoiceRowHeights(const QFont& body, const QFont& caption)
    : bodyFont_(body), body_(body), caption_(caption) {}

double VoiceRowHeights::advance(QHash<char16_t, double>& advances, const QFontMetricsF& metrics,
                                QChar c) {
    auto at = advances.constFind(c.unicode());
    if (at == advances.cend()) {
        at = advances.insert(c.unicode(), metrics.horizontalAdvance(c));
    }
    return *at;
}

int VoiceRowHeights::lines(const QString& text, double width) {
    // Spaces at the end take no room on a line.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) {
        --end;
    }
    double sum = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            return 2;
        }
        if (c.isSurrogate()) {
            // Characters beyond the first plane are measured in their words: the text is laid out.
            return ShownLines::count(text, bodyFont_, width, 2).lines;
        }
        sum += advance(bodyAdvances_, body_, c);
        if (sum > width) {
            return 2;
        }
    }
    return 1;
}

double VoiceRowHeights::ageWidth(const QString& age) {
    double sum = 0;
    for (const QChar c : age) {
        sum += advance(captionAdvances_, caption_, c);
    }
    return std::ceil(sum);
}

} // namespace quillmere
