#include "NotchCore/Notes/TextChange.h"

#include <algorithm>

namespace quillmere {

TextChange TextChange::between(const QString& before, const QString& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype start = 0;
    while (start < shorter && before[start] == after[start]) {
        ++start;
    }
    // A shared high surrogate whose low halves differ belongs to the change.
    if (start > 0 && before[start - 1].isHighSurrogate()) {
        --start;
    }
    qsizetype end = 0;
    while (end < shorter - start &&
           before[before.size() - 1 - end] == after[after.size() - 1 - end]) {
        ++end;
    }
    // Likewise a shared low surrogate whose high halves differ.
    if (end > 0 && before[before.size() - end].isLowSurrogate()) {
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
