/*
 * Maps an identifier taken from another program to its installed desktop entry and to that entry's
 * display name. Every lookup goes through isPlainIdentifier first, so no slash, space or leading
 * dot ever reaches QStandardPaths. entryPath tries the identifier as given and then lower-cased,
 * and name reads and parses the entry it finds.
 */
#include "NotchCore/Notifications/DesktopEntryNames.h"

#include "NotchCore/Media/ProcessInfo.h"
#include "NotchCore/Support/L10n.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace quillmere {

bool DesktopEntryNames::isPlainIdentifier(const QString& bundleID) {
    // A plain loop: at start this is the only text check, and a regular expression would load
    // the expression engine for it.
    constexpr qsizetype maxLength = 255;
    if (bundleID.isEmpty() || bundleID.size() > maxLength || bundleID.front() == u'.') {
        return false;
    }
    // Only ASCII ranges count here, so an accented letter fails the whole identifier.
    return std::all_of(bundleID.cbegin(), bundleID.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               u == u'.' || u == u'_' || u == u'-';
    });
}

std::optional<QString> DesktopEntryNames::entryPath(const QString& bundleID) {
    if (!isPlainIdentifier(bundleID)) {
        return std::nullopt;
    }
    // The form as given wins: for "Org.App", "Org.App.desktop" is tried before "org.app.desktop",
    // and a directory at that name is passed over.
    for (const QString& id : {bundleID, bundleID.toLower()}) {
        const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                    id + QStringLiteral(".desktop"));
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntryNames::name(const QString& bundleID) {
    const auto path = entryPath(bundleID);
    if (!path) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reading one byte past the limit tells an over-long file from one of exactly maxFileBytes; an
    // over-long one is refused rather than parsed in part.
    const QByteArray text = file.read(ProcessInfo::maxFileBytes + 1);
    if (text.size() > ProcessInfo::maxFileBytes) {
        return std::nullopt;
    }
    const auto entry = ProcessInfo::parseDesktopEntry(QFileInfo(*path).completeBaseName(), text,
                                                      L10n::code(L10n::language()));
    if (!entry || entry->name.isEmpty()) {
        return std::nullopt;
    }
    return entry->name;
}

} // namespace quillmere
