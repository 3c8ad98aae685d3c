#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace quillmere {

// The text of an INI settings file, byte for byte as QSettings writes one, so files stay readable
// by QSettings and by earlier versions of the program; only a U+FEFF in a value is written as an
// escape, which QSettings reads back where the raw character may be dropped, and so is U+007F:
// the file's text holds no control character, and IniReader reads every value back whole. A group
// named "General" in another case keeps its case ("[%GenerAl]": QSettings writes "[%General]",
// which reads back as "General"). A key's part before its first '/' is its group; keys without one
// go into [General], first, and the other groups follow by name. Values take QSettings' forms:
// plain texts and numbers, "a, b" lists, @ByteArray(…), @Rect(…), @Size(…), @Point(…),
// @DateTime(…) and @Variant(…) for anything else.
class IniText {
public:
    static QByteArray write(const QMap<QString, QVariant>& values);

    IniText() = delete;
};

} // namespace quillmere
