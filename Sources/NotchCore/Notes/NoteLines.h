#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace quillmere {

// The lines a note's title and preview come from: lines with more than spaces and tabs, trimmed
// of them.
class NoteLines {
public:
    NoteLines() = delete;

    // The line breaks: LF, VT, FF, CR, NEL and the line and paragraph separators.
    static bool isLineBreak(QChar c);
    // Spaces and tabs: the tab and the space separators, not other invisible characters.
    static bool isBlank(QChar c);

    // The first `wanted` lines that are not blank, each trimmed and then cut to its first
    // `longest` characters (never within a surrogate pair; any length when `longest` is not
    // positive), so that a list row takes a head of an endless line. A carriage return and line
    // feed split like one break, and runs of breaks give no empty lines.
    static QStringList leading(const QString& text, int wanted, qsizetype longest = 0);
};

} // namespace quillmere
