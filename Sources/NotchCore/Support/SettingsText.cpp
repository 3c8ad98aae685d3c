#include "NotchCore/Support/SettingsText.h"

#include "NotchCore/Support/IniReader.h"

namespace quillmere {

namespace {

// The text up to its last line break.
QByteArray endedPart(const QByteArray& text) {
    const qsizetype lastBreak = std::max(text.lastIndexOf('\n'), text.lastIndexOf('\r'));
    return text.left(lastBreak + 1);
}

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
        read = IniReader::read(endedPart(text));
        read.dropped.append(-1);
    }
    values.values = std::move(read.values);
    values.dropped = int(read.dropped.size());
    return values;
}

SettingsText::Values SettingsText::readEnded(const QByteArray& text,
                                             const QMap<QString, QVariant>* known) {
    Values values = read(text, known);
    if (!values.ended && !values.lacking) {
        const QByteArray ended = endedPart(text);
        values = read(ended, known);
        values.ended = false;
        // What the unended line said is left out, and the version counts as damaged: it is
        // kept as it is for the user.
        values.dropped += text.mid(ended.size()).trimmed().isEmpty() ? 0 : 1;
    }
    return values;
}

} // namespace quillmere
