#include "FocusShortcut.h"

#include "NotchCore/Support/BoundedRead.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/OwnFolders.h"
#include "NotchCore/Support/PathWalk.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#undef signals
#include <gio/gio.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace quillmere::shortcuts {

namespace {

constexpr const char* bannerSchema = "org.gnome.desktop.notifications";
constexpr const char* bannerKey = "show-banners";

// A folder of ours, made 0700 or narrowed to the owner, from the data folder down: a data folder
// that is a link to another user's folder gets nothing written into it.
bool privateFolder(const QString& path, QString* error) {
    errno = 0;
    if (!OwnFolders::ensure(path)) {
        *error = QStringLiteral("cannot use %1: %2")
                     .arg(path, errno == EPERM ? QStringLiteral("it, or a folder or link on the "
                                                                "way to it, is another user's")
                                               : QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// Written as the program writes every file of the user's: the way to it judged, whole on disk
// before it replaces the old one, which keeps its rights.
bool writeFile(const QString& path, const QByteArray& data, QString* error) {
    const SafeFileWriter::Result written = SafeFileWriter::write(path, data);
    if (!written.ok) {
        *error = written.error;
        return false;
    }
    return true;
}

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

// Banners off while the focus mode is on. Fails where the desktop has no such setting or keeps
// it nowhere, so a run never reports a switch that did not happen.
bool switchBanners(bool focus, QString* error) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        source != nullptr ? g_settings_schema_source_lookup(source, bannerSchema, TRUE) : nullptr);
    if (!schema || !g_settings_schema_has_key(schema.get(), bannerKey)) {
        *error = QStringLiteral("the desktop has no %1 %2").arg(bannerSchema, bannerKey);
        return false;
    }
    std::unique_ptr<GSettings, Unref> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    GSettingsBackend* backend = nullptr;
    g_object_get(settings.get(), "backend", &backend, nullptr);
    const bool inMemory =
        backend != nullptr && g_strcmp0(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend") == 0;
    if (backend != nullptr) {
        g_object_unref(backend);
    }
    if (inMemory) {
        *error = QStringLiteral("the desktop's settings are not kept");
        return false;
    }
    if (!g_settings_is_writable(settings.get(), bannerKey) ||
        !g_settings_set_boolean(settings.get(), bannerKey, !focus)) {
        *error = QStringLiteral("%1 cannot be written").arg(bannerKey);
        return false;
    }
    g_settings_sync();
    if (bool(g_settings_get_boolean(settings.get(), bannerKey)) != !focus) {
        *error = QStringLiteral("%1 did not keep its value").arg(bannerKey);
        return false;
    }
    return true;
}

// The shortcuts in the folder, by the names of their files: only the user's own files there, read
// in the folder as the walk judged it, a link at a file's name not followed. Anything else is
// what another user could have put there, named once in the log.
std::vector<FocusShortcut> installed(const Folders& folders) {
    const LinuxAccounts accounts;
    const QByteArray folder = FolderTrust::clean(QFile::encodeName(folders.shortcuts));
    const PathWalk::Outcome way = PathWalk::walk(folder, PathWalk::Last::folder, false, accounts);
    OwnFileReader reader(Log::system());
    if (way.finding) {
        // Named as the folder's own refusal: nothing in it is read.
        reader.tell(OwnFile::refused(folders.shortcuts, FolderTrust::describe(way.finding)));
        return {};
    }
    const int listing = way.folder ? way.folder.reopenForReading() : -1;
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return {};
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name.endsWith(".shortcut") && !name.startsWith('.')) {
            names.append(name);
        }
    }
    ::closedir(entries);
    std::sort(names.begin(), names.end());
    std::vector<FocusShortcut> shortcuts;
    for (const QByteArray& name : names) {
        const OwnFile file = reader.openIn(
            way.folder, name, folders.shortcuts + QLatin1Char('/') + QFile::decodeName(name));
        const auto data = file.readAll(FocusShortcut::fileLimit);
        if (const auto shortcut = data ? FocusShortcut::parse(*data) : std::nullopt) {
            shortcuts.push_back(*shortcut);
        }
    }
    return shortcuts;
}

// The shortcut named `name`, read from its file in the folder.
std::optional<FocusShortcut> find(const Folders& folders, const QString& name) {
    for (const FocusShortcut& shortcut : installed(folders)) {
        if (shortcut.name == name) {
            return shortcut;
        }
    }
    return std::nullopt;
}

// Whether the writer will put a file at `path`: nothing there, or the user's own plain file
// (through the user's own links). Judged before anything is changed, so that a run refused here
// leaves the desktop as it was.
bool writable(const QString& path, QString* error) {
    const FileAside::Followed followed = FileAside::follow(path);
    if (followed.errorNumber != 0) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path, followed.finding
                                    ? FolderTrust::describe(followed.finding)
                                    : QString::fromLocal8Bit(std::strerror(followed.errorNumber)));
        return false;
    }
    struct stat there {};
    if (followed.folder && !followed.name.isEmpty() &&
        ::fstatat(followed.folder.descriptor(), followed.name.constData(), &there,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(there.st_mode)) {
        *error =
            QStringLiteral("cannot write %1: something other than a file stands there").arg(path);
        return false;
    }
    return true;
}

} // namespace

Folders Folders::current() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) {
        data = QDir::homePath() + QStringLiteral("/.local/share");
    }
    const QString app = data + QStringLiteral("/Quillmere");
    return {app + QStringLiteral("/Shortcuts"), app + QStringLiteral("/DoNotDisturb/DB")};
}

std::optional<FocusShortcut> FocusShortcut::parse(const QByteArray& data) {
    if (data.size() > fileLimit) {
        return std::nullopt;
    }
    QJsonParseError failure;
    const QJsonDocument document = QJsonDocument::fromJson(data, &failure);
    if (failure.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue focus = object.value(QLatin1String("focus"));
    if (!name.isString() || name.toString().trimmed().isEmpty() ||
        !FocusShortcut::usableName(name.toString()) ||
        object.value(QLatin1String("action")).toString() != QLatin1String("setFocus") ||
        !focus.isBool()) {
        return std::nullopt;
    }
    return FocusShortcut{name.toString(), focus.toBool()};
}

bool FocusShortcut::usableName(const QString& name) {
    // The name becomes a file name: a NUL would cut the path short (another shortcut's file, or
    // one without its extension), a slash would leave the folder, and no control character
    // belongs in a name shown in a menu.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

QByteArray FocusShortcut::serialized() const {
    return QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                     {QStringLiteral("action"), QStringLiteral("setFocus")},
                                     {QStringLiteral("focus"), focus}})
        .toJson();
}

QByteArray assertions(bool on) {
    QJsonArray records;
    if (on) {
        records.append(QJsonObject{{QStringLiteral("assertionDetails"),
                                    QJsonObject{{QStringLiteral("assertionDetailsModeIdentifier"),
                                                 QLatin1String(modeIdentifier)}}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("data"),
                                      QJsonArray{QJsonObject{
                                          {QStringLiteral("storeAssertionRecords"), records}}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray modeConfigurations() {
    // No name: the application names the mode in the user's language.
    const QJsonObject mode{{QStringLiteral("symbolImageName"), QStringLiteral("moon.fill")}};
    return QJsonDocument(
               QJsonObject{{QStringLiteral("data"),
                            QJsonArray{QJsonObject{
                                {QStringLiteral("modeConfigurations"),
                                 QJsonObject{{QLatin1String(modeIdentifier),
                                              QJsonObject{{QStringLiteral("mode"), mode}}}}}}}}})
        .toJson(QJsonDocument::Compact);
}

std::optional<QStringList> installedNames(const Folders& folders, QString*) {
    QStringList names;
    for (const FocusShortcut& shortcut : installed(folders)) {
        if (!names.contains(shortcut.name)) {
            names.append(shortcut.name);
        }
    }
    return names;
}

bool runShortcut(const Folders& folders, const QString& name, QString* error) {
    const auto shortcut = find(folders, name);
    if (!shortcut) {
        *error = QStringLiteral("no shortcut named %1").arg(name);
        return false;
    }
    // The configurations first: a reader woken by the assertions finds them in place.
    const QString configurations = folders.database + QStringLiteral("/ModeConfigurations.json");
    const QString assertionsFile = folders.database + QStringLiteral("/Assertions.json");
    // The folder and the files first: where they are not the user's to write, the banners stay
    // as they are.
    if (!privateFolder(folders.database, error) || !writable(configurations, error) ||
        !writable(assertionsFile, error) || !switchBanners(shortcut->focus, error)) {
        return false;
    }
    return writeFile(configurations, modeConfigurations(), error) &&
           writeFile(assertionsFile, assertions(shortcut->focus), error);
}

bool importShortcut(const Folders& folders, const QString& file, QString* error) {
    const auto data = readBounded(file, FocusShortcut::fileLimit);
    const auto shortcut = data ? FocusShortcut::parse(*data) : std::nullopt;
    if (!shortcut) {
        const QJsonValue name =
            data ? QJsonDocument::fromJson(*data).object().value(QLatin1String("name"))
                 : QJsonValue();
        if (name.isString() && !FocusShortcut::usableName(name.toString())) {
            *error = QStringLiteral("the shortcut's name in %1 holds a control character or a "
                                    "slash, which no file name may hold, so it is not installed")
                         .arg(file);
        } else {
            *error = QStringLiteral("%1 is not a shortcut").arg(file);
        }
        return false;
    }
    // The file is named after the shortcut: a leading dot would hide it from every listing.
    if (shortcut->name.startsWith(QLatin1Char('.'))) {
        *error = QStringLiteral("the shortcut's name \"%1\" starts with a dot; such a file "
                                "would be hidden, so it is not installed")
                     .arg(shortcut->name);
        return false;
    }
    if (!privateFolder(folders.shortcuts, error)) {
        return false;
    }
    return writeFile(folders.shortcuts + QLatin1Char('/') + shortcut->name +
                         QStringLiteral(".shortcut"),
                     shortcut->serialized(), error);
}

} // namespace quillmere::shortcuts
