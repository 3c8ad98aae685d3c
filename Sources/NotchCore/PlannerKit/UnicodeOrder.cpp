#include "NotchCore/PlannerKit/UnicodeOrder.h"

namespace quillmere {

namespace {

// UTF-16 code units reordered so that comparing them gives code point order: surrogates (code
// points above U+FFFF) must sort after U+E000...U+FFFF.
int codePointRank(char16_t unit) {
    if (unit >= 0xE000) {
        return unit - 0x800;
    }
    if (unit >= 0xD800) {
        return unit + 0x2000;
    }
    return unit;
}

int compareUnits(const QString& a, const QString& b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y) {
            return codePointRank(x) - codePointRank(y);
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

int UnicodeOrder::compare(const QString& a, const QString& b) {
    if (a == b) {
        return 0;
    }
    return compareUnits(a.normalized(QString::NormalizationForm_C),
                        b.normalized(QString::NormalizationForm_C));
}

} // namespace quillmere
