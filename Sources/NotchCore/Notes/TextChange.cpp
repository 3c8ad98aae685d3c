#include "NotchCore/Notes/TextChange.h"

#include "NotchCore/Support/GraphemeBreaks.h"

#include <algorithm>

namespace quillmere {

TextChange TextChange::between(const QString& before, const QString& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype start = 0;
    while (start < shorter && before[start] == after[start]) {
        ++start;
    }
    // The stretch begins and ends where both texts have a character boundary: a shared letter
    // whose combining mark differs, or a shared half of a surrogate pair, belongs to the change.
    // Whether a boundary falls at a place can hang on everything before it (an emoji joined to
    // one before it across any number of marks, regional indicators paired from the start of
    // their run), so the finders read the whole texts. They read from the place back to where
    // the cluster or run around it starts and forward from there, keeping what they found: the
    // cost follows the clusters at the stretch's ends and the text walked below, never more than
    // the texts themselves.
    GraphemeBreaks beforeBreaks(before);
    GraphemeBreaks afterBreaks(after);
    // Before `start` the texts agree, and a boundary hangs only on the text before it and the
    // character after it: they can differ only just before `start`, so this takes a step or two.
    for (;;) {
        const qsizetype inBefore = beforeBreaks.atOrBefore(start);
        start = afterBreaks.atOrBefore(inBefore);
        if (start == inBefore) {
            break;
        }
    }
    qsizetype end = 0;
    while (end < shorter - start &&
           before[before.size() - 1 - end] == after[after.size() - 1 - end]) {
        ++end;
    }
    // The text they share at the end can pair or join otherwise in each (a regional indicator
    // more before a run of them shifts every flag of it): the boundaries of both are walked
    // forward together, each at most once, to the first they share; both texts end on one.
    const auto rest = [](const QString& text, qsizetype boundary) {
        return boundary < 0 ? 0 : text.size() - boundary;
    };
    qsizetype restOfBefore = rest(before, beforeBreaks.atOrAfter(before.size() - end));
    qsizetype restOfAfter = rest(after, afterBreaks.atOrAfter(after.size() - end));
    while (restOfBefore != restOfAfter) {
        if (restOfBefore > restOfAfter) {
            restOfBefore = rest(before, beforeBreaks.toNext());
        } else {
            restOfAfter = rest(after, afterBreaks.toNext());
        }
    }
    end = restOfBefore;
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
