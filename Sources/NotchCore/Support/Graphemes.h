#pragma once

#include <QString>

namespace quillmere {

// Counting and cutting text by user-perceived characters (grapheme clusters), so that an emoji
// with modifiers or a letter with combining marks counts as one and is never cut apart.
class Graphemes {
public:
    // The number of characters in `text`, counting no further than `limit` when it is not
    // negative (the cost then stays bounded for very long texts).
    static qsizetype count(const QString& text, qsizetype limit = -1);

    // The first `count` characters of `text` (all of it when it has fewer).
    static QString prefix(const QString& text, qsizetype count);
};

} // namespace quillmere
