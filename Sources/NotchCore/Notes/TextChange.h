#pragma once

#include <QString>

namespace quillmere {

// The one stretch in which two versions of a text differ: what lies before it (their common
// start) and after it (their common end) is the same in both. It carries a position in the old
// text, such as the caret, to the same place in the new one.
struct TextChange {
    // Where the differing stretch starts, in both texts.
    qsizetype start = 0;
    // Its length in the old text and in the new one.
    qsizetype removed = 0;
    qsizetype inserted = 0;

    // The change from `before` to `after`; its ends lie between characters as the user sees them
    // in both texts: never within a surrogate pair, nor between a letter and its combining mark.
    static TextChange between(const QString& before, const QString& after);

    // A position in the old text, in the new one: before the stretch it stays; at or after the
    // stretch's end it moves with the text that follows, so a caret at the end of the text stays
    // at the end when text is added there; inside the stretch it goes to the end of what
    // replaced it.
    qsizetype map(qsizetype position) const;
};

} // namespace quillmere
