#include "NotchCore/Support/SettingsText.h"

#include "NotchCore/Support/AppFolders.h"

#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryFile>

namespace quillmere {

bool SettingsText::isWholeText(const QByteArray& text) {
    if (!text.endsWith('\n')) {
        return false;
    }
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

std::optional<SettingsText::Values> SettingsText::read(const QByteArray& text) {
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
    read.whole = reader.status() != QSettings::FormatError && isWholeText(text);
    return read;
}

} // namespace quillmere
