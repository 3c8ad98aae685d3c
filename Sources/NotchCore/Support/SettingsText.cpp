#include "NotchCore/Support/SettingsText.h"

#include "NotchCore/Support/IniReader.h"

namespace quillmere {

namespace {

bool lacksAKeyOf(const QMap<QString, QVariant>& values, const QMap<QString, QVariant>& known) {
    for (auto key = known.keyBegin(); key != known.keyEnd(); ++key) {
        if (!values.contains(*key)) {
            return true;
        }
    }
    return false;
}

} // namespace

SettingsText::Values SettingsText::read(const QByteArray& text,
                                        const QMap<QString, QVariant>* known) {
    IniReader::Read read = IniReader::read(text);
    Values values;
    values.blank = text.trimmed().isEmpty() ||
                   (text.startsWith("\xEF\xBB\xBF") && text.mid(3).trimmed().isEmpty());
    values.ended = read.ended;
    values.lacking = known && lacksAKeyOf(read.values, *known);
    if (values.lacking && !read.ended) {
        // Cut in its last line: what that line says is not what was being written.
        const qsizetype lastBreak = std::max(text.lastIndexOf('\n'), text.lastIndexOf('\r'));
        read = IniReader::read(text.left(lastBreak + 1));
        read.dropped.append(-1);
    }
    values.values = std::move(read.values);
    values.dropped = int(read.dropped.size());
    return values;
}

} // namespace quillmere
