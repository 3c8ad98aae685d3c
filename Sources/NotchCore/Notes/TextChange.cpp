#include "NotchCore/Notes/TextChange.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillmere {

namespace {

// Whether `at` lies between two characters as the user sees them (grapheme clusters): never
// between a letter and its combining mark, within an emoji sequence or a surrogate pair. Only the
// text around `at` is read, so a long note costs what a cluster can span.
bool isGraphemeBoundary(const QString& text, qsizetype at) {
    if (at <= 0 || at >= text.size()) {
        return true;
    }
    constexpr qsizetype around = 256;
    const qsizetype from = std::max<qsizetype>(0, at - around);
    const qsizetype to = std::min(text.size(), at + around);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, to - from);
    finder.setPosition(at - from);
    return finder.isAtBoundary();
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
