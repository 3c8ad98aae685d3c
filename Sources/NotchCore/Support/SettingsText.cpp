#include "NotchCore/Support/SettingsText.h"

#include "NotchCore/Support/AppFolders.h"

#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace quillmere {

namespace {

bool holdsEveryKey(const QMap<QString, QVariant>& values, const QMap<QString, QVariant>& known) {
    for (auto key = known.keyBegin(); key != known.keyEnd(); ++key) {
        if (!values.contains(*key)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool SettingsText::isWholeText(const QByteArray& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
            return false;
        }
    }
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    const QString decoded = fromUtf8(text);
    return !fromUtf8.hasError();
}

std::optional<SettingsText::Values> SettingsText::read(const QByteArray& text,
                                                       const QMap<QString, QVariant>* known) {
    // QSettings keeps what it read of a path: the bytes go through a file of a name never read
    // before.
    const std::optional<QString> folder = AppFolders::privateTemporaryFolder();
    if (!folder) {
        return std::nullopt;
    }
    // QSettings reads a byte order mark as part of the first line, and calls that line wrong.
    const QByteArray mark("\xEF\xBB\xBF");
    const QByteArray bytes = text.startsWith(mark) ? text.mid(mark.size()) : text;
    QTemporaryFile file(*folder + QStringLiteral("/settings-XXXXXX.ini"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        return std::nullopt;
    }
    Values read;
    const QSettings reader(file.fileName(), QSettings::IniFormat);
    for (const QString& key : reader.allKeys()) {
        read.values.insert(key, reader.value(key));
    }
    // Every writer of the format ends its last line, but an editor may not: an unended file is
    // whole unless it lacks a key the version before it held, as a file cut at a line does.
    read.whole =
        reader.status() != QSettings::FormatError && isWholeText(text) &&
        (text.isEmpty() || text.endsWith('\n') || !known || holdsEveryKey(read.values, *known));
    return read;
}

} // namespace quillmere
