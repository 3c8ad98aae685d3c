#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace quillmere {

// Reads the text of an INI settings file line by line, as QSettings reads its own format: sections
// (a repeated one goes on where it left off, "[General]" in any case is the root, "[%General]" a
// group of that name, in the case written), keys with their %XX, %UXXXX and '\' escapes, values
// with their escapes, quotes, ", " lists, ';' comments and @ByteArray(…), @String(…), @Rect(…),
// @Size(…), @Point(…), @DateTime(…), @Variant(…), @Invalid() and "@@" forms; a later key of the
// same name wins. Where QSettings would lose keys the reader keeps them: a line that does not read
// is dropped alone.
// Such a line is one that is no section, key or comment ('#' and ';' lines are), a section without
// its ']', one whose bytes are not UTF-8 or hold a control character but a tab, one whose quote
// is still open at its end or that ends in an escaping '\' (QSettings would take the lines after
// it into the value, which its writer never does), and a @Variant(…) or @DateTime(…) that does
// not decode, and a @Rect(…), @Size(…) or @Point(…) whose numbers are no ints or whose edge lies
// past one (QSettings would read 0 or wrap). Every line is read by itself: no file, no path,
// nothing remembered.
class IniReader {
public:
    struct Read {
        QMap<QString, QVariant> values;
        // The lines, counted from 1, that did not read.
        QList<int> dropped;
        // The last line is followed by a line break (or there are no lines).
        bool ended = true;
    };

    static Read read(const QByteArray& text);

    IniReader() = delete;
};

} // namespace quillmere
