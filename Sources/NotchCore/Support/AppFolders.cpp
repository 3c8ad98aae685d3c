#include "NotchCore/Support/AppFolders.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

QString homeFolder() {
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

bool isOwnedPrivateFolder(const QByteArray& path) {
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid();
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    const int result = (type == FTW_DP || type == FTW_D) ? rmdir(path) : unlink(path);
    return (result == 0 || errno == ENOENT) ? 0 : -1;
}

} // namespace

QString AppFolders::applicationFolder() {
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // The base directory spec says relative paths are invalid and must be ignored.
    const QString base = (!dataHome.isEmpty() && dataHome.startsWith('/'))
                             ? QString::fromLocal8Bit(dataHome)
                             : homeFolder() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Quillmere"));
}

std::optional<QString> AppFolders::privateTemporaryFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && isOwnedPrivateFolder(runtime)) {
        const QString folder = QString::fromLocal8Bit(runtime) + QStringLiteral("/Quillmere");
        if (ensurePrivateFolder(folder)) {
            return folder;
        }
    }
    const QString folder = QStringLiteral("/tmp/quillmere-%1").arg(geteuid());
    if (ensurePrivateFolder(folder)) {
        return folder;
    }
    return std::nullopt;
}

std::optional<QString> AppFolders::privateCacheFolder() {
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    const QString base = (!cacheHome.isEmpty() && cacheHome.startsWith('/'))
                             ? QString::fromLocal8Bit(cacheHome)
                             : homeFolder() + QStringLiteral("/.cache");
    const QString folder = QDir::cleanPath(base + QStringLiteral("/Quillmere"));
    if (ensurePrivateFolder(folder)) {
        return folder;
    }
    return std::nullopt;
}

bool AppFolders::ensurePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QByteArray native = clean.toLocal8Bit();
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !QDir().mkpath(parent)) {
        return false;
    }
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // Someone else may have made the name first (in a shared /tmp): refuse links and strangers'
    // folders instead of using them.
    if (!isOwnedPrivateFolder(native)) {
        return false;
    }
    return chmod(native.constData(), 0700) == 0;
}

bool AppFolders::removeTree(const QString& path) {
    const QByteArray native = QDir::cleanPath(path).toLocal8Bit();
    struct stat info {};
    if (lstat(native.constData(), &info) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(info.st_mode)) {
        return unlink(native.constData()) == 0;
    }
    // FTW_PHYS reports links as links and never descends through them; FTW_DEPTH empties each
    // folder before removing it; FTW_MOUNT stays on one file system.
    return nftw(native.constData(), removeEntry, 16, FTW_PHYS | FTW_DEPTH | FTW_MOUNT) == 0;
}

} // namespace quillmere
