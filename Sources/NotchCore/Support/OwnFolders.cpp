#include "NotchCore/Support/OwnFolders.h"

#include "NotchCore/Support/AppFolders.h"

#include <QDir>

#include <cerrno>

namespace quillmere {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else its default below the
// home (a relative path is to be ignored).
QString xdgFolder(const char* variable, const char* fallback) {
    const QByteArray value = qgetenv(variable);
    if (!value.isEmpty() && value.startsWith('/')) {
        return QString::fromLocal8Bit(value);
    }
    const QByteArray home = qgetenv("HOME");
    return (home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home)) + QLatin1Char('/') +
           QLatin1String(fallback);
}

} // namespace

QStringList OwnFolders::bases() {
    return {AppFolders::applicationFolder(),
            QDir::cleanPath(xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Quillmere")),
            QDir::cleanPath(xdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("/Quillmere"))};
}

QString OwnFolders::baseOf(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    for (const QString& base : bases()) {
        if (clean == base || clean.startsWith(base + QLatin1Char('/'))) {
            return base;
        }
    }
    return {};
}

bool OwnFolders::ensure(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QString base = baseOf(clean);
    if (base.isEmpty()) {
        return AppFolders::ensurePrivateFolder(clean);
    }
    // From the base down, so that nothing is made inside a folder that is not the user's.
    QString folder = base;
    if (!AppFolders::ensurePrivateFolder(folder)) {
        return false;
    }
    const QStringList below = clean.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& name : below) {
        folder += QLatin1Char('/') + name;
        if (!AppFolders::ensurePrivateFolder(folder)) {
            return false;
        }
    }
    return true;
}

bool OwnFolders::mendsByWaiting(int errorNumber) {
    switch (errorNumber) {
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case ENOTDIR:
    case EIO:
        return true;
    default:
        return false;
    }
}

} // namespace quillmere
