#include "NotchUI/Pages/VoiceRowHeights.h"

#include "NotchUI/Components/ShownLines.h"

#include <algorithm>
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
        // A text layout breaks a line there; a line feed is only a space to it.
        if (c == QChar::LineSeparator) {
            return 2;
        }
        if (c.isSurrogate()) {
            // Characters beyond the first plane are measured in their words: the text is laid out.
            return ShownLines::count(text, bodyFont_, width, 2).lines;
        }
        sum += advance(bodyAdvances_, body_, c);
        if (sum > width) {
            // Lines break between words: a text of one word runs past the width on one line,
            // and one without spaces may break between its characters (as Chinese does).
            const bool spaced = std::any_of(text.cbegin(), text.cbegin() + end,
                                            [](QChar each) { return each.isSpace(); });
            return spaced ? 2 : ShownLines::count(text, bodyFont_, width, 2).lines;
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
