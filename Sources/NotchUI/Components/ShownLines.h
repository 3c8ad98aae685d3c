#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace quillmere {

// The first lines of a text wrapped at a width, at most `limit` of them, as a list row shows
// them: each trimmed, and the last one, when more text follows, the rest of the text on one line
// elided at a word. Only a head of the text is laid out, the shortest of 64, 128, 256...
// characters whose lines are those of the whole text, so a long text costs what its lines show.
class ShownLines {
public:
    struct Result {
        QStringList lines;
        // Characters handed to text layouts to find them: what it cost.
        qsizetype laidOut = 0;
    };

    static Result of(const QString& text, const QFont& font, double width, int limit);

    // How many lines `of` gives, at most `limit` (at least 1), without cutting the last: from a
    // head that makes `limit` lines, for what lays a row out without painting it.
    struct Count {
        int lines = 1;
        qsizetype laidOut = 0;
    };
    static Count count(const QString& text, const QFont& font, double width, int limit);
};

} // namespace quillmere
