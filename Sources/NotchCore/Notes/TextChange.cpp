#include "NotchCore/Notes/TextChange.h"

#include "NotchCore/Support/GraphemeBreaks.h"

#include <algorithm>

namespace quillmere {

namespace {

bool isRegionalIndicator(const QString& text, qsizetype pairStart) {
    if (pairStart < 0 || pairStart + 1 >= text.size() || !text[pairStart].isHighSurrogate() ||
        !text[pairStart + 1].isLowSurrogate()) {
        return false;
    }
    const char32_t code = QChar::surrogateToUcs4(text[pairStart], text[pairStart + 1]);
    return code >= 0x1F1E6 && code <= 0x1F1FF;
}

// Whether `at` lies between two characters as the user sees them (grapheme clusters): never
// between a letter and its combining mark, within an emoji sequence or a surrogate pair. Only the
// text around `at` is read, so a long note costs what a cluster can span.
bool isGraphemeBoundary(const QString& text, qsizetype at) {
    if (at <= 0 || at >= text.size()) {
        return true;
    }
    constexpr qsizetype around = 256;
    qsizetype from = std::max<qsizetype>(0, at - around);
    if (from > 0 && text[from].isLowSurrogate()) {
        --from;
    }
    // Regional indicators pair into flags from the start of their run: a window that starts
    // inside a run would pair them one letter off.
    while (from > 0 && isRegionalIndicator(text, from - 2)) {
        from -= 2;
    }
    const qsizetype to = std::min(text.size(), at + around);
    return GraphemeBreaks(QStringView(text).sliced(from, to - from)).isBoundary(at - from);
}

} // namespace

TextChange TextChange::between(const QString& before, const QString& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype start = 0;
    while (start < shorter && before[start] == after[start]) {
        ++start;
    }
    // The stretch begins and ends where both texts have a character boundary: a shared letter
    // whose combining mark differs, or a shared half of a surrogate pair, belongs to the change.
    while (start > 0 && !(isGraphemeBoundary(before, start) && isGraphemeBoundary(after, start))) {
        --start;
    }
    qsizetype end = 0;
    while (end < shorter - start &&
           before[before.size() - 1 - end] == after[after.size() - 1 - end]) {
        ++end;
    }
    while (end > 0 && !(isGraphemeBoundary(before, before.size() - end) &&
                        isGraphemeBoundary(after, after.size() - end))) {
        --end;
    }
    return {start, before.size() - start - end, after.size() - start - end};
}

qsizetype TextChange::map(qsizetype position) const {
    if (position < start) {
        return position;
    }
    if (position >= start + removed) {
        return position - removed + inserted;
    }
    return start + inserted;
}

} // namespace quillmere
