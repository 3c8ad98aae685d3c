#include "NotchCore/Notifications/DesktopEntryNames.h"

#include "NotchCore/Media/ProcessInfo.h"
#include "NotchCore/Support/L10n.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace quillmere {

bool DesktopEntryNames::isPlainIdentifier(const QString& bundleID) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,254}\\z"));
    return plain.match(bundleID).hasMatch();
}

std::optional<QString> DesktopEntryNames::entryPath(const QString& bundleID) {
    if (!isPlainIdentifier(bundleID)) {
        return std::nullopt;
    }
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
