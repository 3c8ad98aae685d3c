/*
 * Turns an application identifier into an icon image. icon() finds the identifier's desktop entry,
 * reads it within a size bound and passes its text to iconKey() for the main group's Icon value.
 * An absolute value is read as an image file and decoded at iconSide, and a bare name is looked up
 * in the icon theme. A failure at any step ends in std::nullopt.
 */
#include "NotchUI/Activities/DesktopIconSource.h"

#include "NotchCore/Notifications/DesktopEntryNames.h"
#include "NotchCore/Support/BoundedRead.h"
#include "NotchUI/Components/Artwork.h"

#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

namespace quillmere {

// Tracks group headers line by line, so only keys between "[Desktop Entry]" and the next header
// count, and the first match wins. For example, "Icon = app" gives "app".
QString DesktopIconSource::iconKey(const QByteArray& desktopEntry) {
    bool inMain = false;
    for (const QByteArray& raw : desktopEntry.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Any header switches the flag, so a later group with its own Icon key is never read.
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        // This prefix test also lets through keys such as "IconTheme=..."; the exact-key check
        // below drops them.
        if (!inMain || !line.startsWith("Icon")) {
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0 || line.left(equals).trimmed() != "Icon") {
            continue; // a localized Icon[xx] or another key
        }
        return QString::fromUtf8(line.mid(equals + 1).trimmed());
    }
    return {};
}

std::optional<QImage> DesktopIconSource::icon(const QString& bundleID) {
    if (!DesktopEntryNames::isPlainIdentifier(bundleID)) {
        return std::nullopt;
    }
    QString entry;
    // The given form is tried first and the lower-case one only when that locates nothing:
    // "Org.App", then "org.app".
    for (const QString& name : {bundleID, bundleID.toLower()}) {
        entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                       name + QStringLiteral(".desktop"));
        if (!entry.isEmpty()) {
            break;
        }
    }
    if (entry.isEmpty()) {
        return std::nullopt;
    }
    const auto text = readBounded(entry, maxFileBytes);
    if (!text) {
        return std::nullopt;
    }
    const QString key = iconKey(*text);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    // An absolute path is read and decoded only through Artwork::decode, so it is bounded the same
    // way as the entry itself.
    if (QFileInfo(key).isAbsolute()) {
        const auto data = readBounded(key, maxFileBytes);
        if (!data) {
            return std::nullopt;
        }
        const QImage image = Artwork::decode(*data, iconSide);
        return image.isNull() ? std::nullopt : std::optional<QImage>(image);
    }
    // A relative value containing '/' is refused, so only bare names reach the theme lookup.
    if (key.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    const QIcon themed = QIcon::fromTheme(key);
    if (themed.isNull()) {
        return std::nullopt;
    }
    const QImage image = themed.pixmap(iconSide, iconSide).toImage();
    return image.isNull() ? std::nullopt : std::optional<QImage>(image);
}

} // namespace quillmere
