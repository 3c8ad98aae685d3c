/*
 * Manages an XDG autostart entry for the program. entryText builds the desktop entry text,
 * registerItem writes it through SafeFileWriter into the autostart folder, and unregisterItem
 * removes it through the same writer. status reads the file back through the owned-file reader and
 * interprets its [Desktop Entry] fields. Every operation locates the file through entryPath(), so
 * the folder given at construction decides which entry each one touches.
 */
#include "NotchCore/System/AutostartLoginItem.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace quillmere {

namespace {

const QString entryName = QStringLiteral("quillmere.desktop");
// Size cap handed to the owned-file reader when status() reads the entry.
constexpr qint64 maxEntrySize = 64 * 1024;

// The Exec value of a program path: quoted the way desktop entries require, then with
// the value-level escape of backslashes. Control characters cannot be expressed.
std::optional<QString> execValue(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return std::nullopt;
        }
        // Inside the quotes, double quote, backquote, dollar and backslash each get a backslash.
        // For example, /opt/a$b gains one backslash before the $ here.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        // A field code starts with %; a literal one is written twice.
        if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The value-level pass doubles every backslash, including the ones just added. /opt/a$b thus
    // ends with two backslashes before $, and a single backslash in the path ends as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

// The key=value pairs of the [Desktop Entry] group.
QHash<QString, QString> entryFields(const QByteArray& text) {
    QHash<QString, QString> fields;
    bool inGroup = false;
    // Each line is trimmed after splitting on newline, so CRLF endings lose their carriage return.
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header switches collection on or off. Keys under other groups are
            // ignored, and a later [Desktop Entry] header resumes collection.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Comment lines, lines without '=', and lines beginning with '=' (an empty key) are all
        // skipped.
        if (!inGroup || equals <= 0 || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // A repeated key keeps its last value, because QHash::insert replaces an existing one.
        fields.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return fields;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(QString autostartFolder, QString executablePath)
    : folder_(std::move(autostartFolder)), executablePath_(std::move(executablePath)) {}

QString AutostartLoginItem::defaultFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart");
}

AutostartLoginItem AutostartLoginItem::forRunningProgram() {
    // canonicalFilePath resolves the /proc/self/exe link to the real program file. It is empty
    // when the link cannot be resolved, and entryText rejects an empty path.
    return AutostartLoginItem(defaultFolder(),
                              QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

QString AutostartLoginItem::entryPath() const {
    return folder_ + QLatin1Char('/') + entryName;
}

std::optional<QByteArray> AutostartLoginItem::entryText(const QString& executablePath) {
    const auto exec = execValue(executablePath);
    // Besides paths that execValue cannot quote, an empty or relative path is refused too, so
    // nullopt covers all three cases.
    if (!exec || executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath)) {
        return std::nullopt;
    }
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Quillmere\n");
    text += QStringLiteral("Exec=") + *exec + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("NoDisplay=true\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

LaunchAtLogin::Status AutostartLoginItem::status() const {
    const std::optional<QByteArray> entry = reader_.read(entryPath(), maxEntrySize);
    if (!entry) {
        return LaunchAtLogin::Status::notRegistered;
    }
    const auto fields = entryFields(*entry);
    // An entry marked Hidden=true or X-GNOME-Autostart-enabled=false is reported as not
    // registered, even though the file exists.
    if (fields.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
        fields.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false")) {
        return LaunchAtLogin::Status::notRegistered;
    }
    // An entry whose program is gone starts nothing.
    if (!QFileInfo(executablePath_).isExecutable()) {
        return LaunchAtLogin::Status::notFound;
    }
    return LaunchAtLogin::Status::enabled;
}

std::optional<QString> AutostartLoginItem::registerItem() {
    const auto text = entryText(executablePath_);
    if (!text) {
        return L10n::text("launch.badPath", "Путь к программе нельзя записать в автозапуск.");
    }
    // An existing folder is used as it is; only a missing one is created, through
    // ensurePrivateFolder.
    if (!QFileInfo(folder_).isDir() && !AppFolders::ensurePrivateFolder(folder_)) {
        return L10n::text("launch.noFolder", "Не удалось создать папку автозапуска.");
    }
    // The folder is the desktop's: it keeps its rights and may be a link.
    const SafeFileWriter::Result written =
        SafeFileWriter::write(entryPath(), *text, SafeFileWriter::Folder::keep);
    if (!written.ok) {
        qCWarning(Log::app()).noquote() << "Файл автозапуска не записан:" << written.error;
        return L10n::text("launch.writeFailed", "Не удалось записать файл автозапуска.");
    }
    return std::nullopt;
}

std::optional<QString> AutostartLoginItem::unregisterItem() {
    const QFileInfo info(entryPath());
    // QFileInfo::exists follows links and reports a dangling link as missing. The symlink check
    // makes sure such a link is still handed to remove.
    if (!info.exists() && !info.isSymLink()) {
        return std::nullopt;
    }
    // Through the same walk as a write: a folder or link on the way that is not the user's
    // gets nothing removed from it.
    const SafeFileWriter::Result removed = SafeFileWriter::remove(entryPath());
    if (!removed.ok) {
        qCWarning(Log::app()).noquote() << "Файл автозапуска не удалён:" << removed.error;
        return L10n::text("launch.removeFailed", "Не удалось удалить файл автозапуска.");
    }
    return std::nullopt;
}

} // namespace quillmere
