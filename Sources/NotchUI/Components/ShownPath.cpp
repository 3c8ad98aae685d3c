/*
 * Turns a file path into the text a page shows, with the home folder abbreviated and break points
 * after slashes.
 */
#include "NotchUI/Components/ShownPath.h"

#include <QDir>

namespace quillmere {

QString ShownPath::of(const QString& path) {
    QString shown = QDir::cleanPath(path);
    const QString home = QDir::homePath();
    // Only paths inside home are shortened; home itself, or a folder whose name merely begins with
    // home's name, stays whole.
    if (shown.startsWith(home + QLatin1Char('/'))) {
        shown = QLatin1Char('~') + shown.mid(home.size());
    }
    return shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

} // namespace quillmere
