/*
 * Splits a note's text into its non-blank lines for titles and previews. leading walks the text
 * once, cutting at each break that isLineBreak names. It keeps only the lines that trimmedOfBlanks
 * leaves non-empty, and stops scanning once it has as many as were asked for.
 */
#include "NotchCore/Notes/NoteLines.h"

#include <QStringView>

namespace quillmere {

namespace {

QStringView trimmedOfBlanks(QStringView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    // Only tabs and space separators are trimmed, from both ends; other invisible characters stay.
    while (begin < end && NoteLines::isBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && NoteLines::isBlank(line[end - 1])) {
        --end;
    }
    return line.sliced(begin, end - begin);
}

} // namespace

bool NoteLines::isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool NoteLines::isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringList NoteLines::leading(const QString& text, int wanted, qsizetype longest) {
    QStringList out;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        if (end > start) {
            QStringView line = trimmedOfBlanks(QStringView(text).sliced(start, end - start));
            if (longest > 0 && line.size() > longest) {
                // If the last kept unit is a high surrogate, one more is kept so the pair stays
                // whole. With longest 3, "ab😀c" keeps "ab😀", which is four units.
                line.truncate(line.at(longest - 1).isHighSurrogate() ? longest + 1 : longest);
            }
            if (!line.isEmpty()) {
                out << line.toString();
            }
        }
    };
    for (qsizetype i = 0; i < text.size() && out.size() < wanted; ++i) {
        if (isLineBreak(text[i])) {
            // For CR LF, the LF gives an empty range right after the CR's cut, so take adds
            // nothing.
            take(i);
            start = i + 1;
        }
    }
    if (out.size() < wanted) {
        // The last line, which has no break after it, is only looked at while lines are still
        // wanted.
        take(text.size());
    }
    return out;
}

} // namespace quillmere
