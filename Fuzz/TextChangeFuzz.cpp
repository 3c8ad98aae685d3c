// Fuzzes TextChange::between: whatever the two texts, the stretch puts the new text together, its
// ends are character boundaries of both texts, and it is no longer than that asks.
#include "NotchCore/Notes/TextChange.h"
#include "NotchCore/Support/GraphemeBreaks.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quillmere;

namespace {

// Pieces that make clusters: letters, marks, joiners, emoji, regional indicators, halves of
// surrogate pairs alone, Thai, Hangul jamo, line breaks, a prepended and a spacing mark.
const char32_t pieces[] = {
    U'a',    U'b',    0x0301, 0x0308, 0x200D, 0xFE0F, 0x1F600, 0x1F4BB, 0x1F3FD,
    0x1F1E9, 0x1F1EA, 0xD83D, 0xDE00, 0x0E01, 0x0E34, 0x0E48,  0x1100,  0x1161,
    0x11A8,  U'\r',   U'\n',  0x0600, 0x0903, 0x0915, 0x094D,  U' ',
};
constexpr size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);

void append(QString& text, char32_t code) {
    if (code >= 0x10000) {
        text += QString::fromUcs4(&code, 1);
    } else {
        text += QChar(char16_t(code));
    }
}

// A byte below 0xF0 appends a piece; 0xF0...0xFE repeats the last piece 2^(n & 15) times, at
// most 1024 (clusters longer than any window a search might use).
QString decode(const uint8_t* data, size_t size) {
    QString text;
    char32_t last = U'a';
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        if (byte >= 0xF0) {
            for (int n = 0; n < std::min(1 << (byte & 0x0F), 1024) && text.size() < 8192; ++n) {
                append(text, last);
            }
        } else {
            last = pieces[byte % pieceCount];
            append(text, last);
        }
    }
    return text;
}

// The old text, then, after a byte 0xFF, the edit that makes the new one from it: where it
// starts (a byte, as a share of the old text), how many code units it removes (a byte) and what
// it inserts. Edits keep a long start and end in common, as a session's edits do.
void decode(const uint8_t* data, size_t size, QString& before, QString& after) {
    size_t split = 0;
    while (split < size && data[split] != 0xFF) {
        ++split;
    }
    before = decode(data, split);
    const size_t rest = split < size ? size - split - 1 : 0;
    const uint8_t* edit = data + split + 1;
    const qsizetype at = rest > 0 ? before.size() * edit[0] / 255 : before.size();
    const qsizetype removed = rest > 1 ? std::min<qsizetype>(edit[1], before.size() - at) : 0;
    after = before.left(at) + (rest > 2 ? decode(edit + 2, rest - 2) : QString()) +
            before.mid(at + removed);
}

std::vector<bool> boundaries(const QString& text) {
    std::vector<bool> at(size_t(text.size()) + 1, false);
    at[0] = true;
    GraphemeBreaks breaks(text);
    for (qsizetype next = breaks.toNext(); next != -1; next = breaks.toNext()) {
        at[size_t(next)] = true;
    }
    return at;
}

void check(bool holds) {
    if (!holds) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString before;
    QString after;
    decode(data, size, before, after);
    const TextChange change = TextChange::between(before, after);
    check(change.start >= 0 && change.removed >= 0 && change.inserted >= 0);
    check(change.start + change.removed <= before.size());
    check(change.start + change.inserted <= after.size());
    check(before.left(change.start) + after.mid(change.start, change.inserted) +
              before.mid(change.start + change.removed) ==
          after);
    const std::vector<bool> inBefore = boundaries(before);
    const std::vector<bool> inAfter = boundaries(after);
    const auto both = [&](qsizetype atBefore, qsizetype atAfter) {
        return inBefore[size_t(atBefore)] && inAfter[size_t(atAfter)];
    };
    const qsizetype end = before.size() - change.start - change.removed;
    check(both(change.start, change.start));
    check(both(before.size() - end, after.size() - end));
    // No shared boundary lies between either end and where the texts start to differ.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype same = 0;
    while (same < shorter && before[same] == after[same]) {
        ++same;
    }
    for (qsizetype at = change.start + 1; at <= same; ++at) {
        check(!both(at, at));
    }
    qsizetype sameEnd = 0;
    while (sameEnd < shorter - change.start &&
           before[before.size() - 1 - sameEnd] == after[after.size() - 1 - sameEnd]) {
        ++sameEnd;
    }
    for (qsizetype rest = end + 1; rest <= sameEnd; ++rest) {
        check(!both(before.size() - rest, after.size() - rest));
    }
    // Outside the stretch a position maps to one that is a boundary just when it was one: a
    // caret between characters stays between characters.
    for (qsizetype at = 0; at <= before.size(); ++at) {
        const qsizetype mapped = change.map(at);
        check(mapped >= 0 && mapped <= after.size());
        if (at <= change.start || at >= change.start + change.removed) {
            check(inBefore[size_t(at)] == inAfter[size_t(mapped)]);
        }
    }
    return 0;
}
