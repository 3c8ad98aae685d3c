#include "NotchCore/Support/AppFolders.h"

#include "NotchCore/Support/FolderTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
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

// Whether a name of the user's folders may be followed: a link may, in a place only the user
// makes names in; in a shared /tmp anybody could have planted it.
enum class FolderLinks { followOurs, refuse };

bool preparePrivateFolder(const QString& path, FolderLinks links) {
    const QByteArray native = FolderTrust::clean(QFile::encodeName(path));
    // Every folder on the way is checked before anything is made in it: a parent of another
    // user's, or one others may write in, could have the new folder swapped under it.
    const QByteArray parent = FolderTrust::parentOf(native);
    if (parent != native) {
        if (const FolderTrust::Finding finding = FolderTrust::walk(parent, true)) {
            errno = finding.errorNumber;
            return false;
        }
    }
    const bool created = mkdir(native.constData(), 0700) == 0;
    if (!created && errno != EEXIST) {
        return false;
    }
    struct stat named {};
    if (lstat(native.constData(), &named) != 0) {
        return false;
    }
    // A link the user made to a folder of theirs is their folder, moved; one of somebody else is
    // not, and in a shared place no link is.
    if (S_ISLNK(named.st_mode) && (links == FolderLinks::refuse || named.st_uid != geteuid())) {
        errno = EPERM;
        return false;
    }
    // Where the user's link leads is theirs only if the folder it lies in is safe too.
    if (S_ISLNK(named.st_mode)) {
        char* real = realpath(native.constData(), nullptr);
        if (!real) {
            return false;
        }
        const QByteArray resolved(real);
        free(real);
        if (const FolderTrust::Finding finding =
                FolderTrust::above(FolderTrust::parentOf(resolved))) {
            errno = finding.errorNumber;
            return false;
        }
    }
    // What the name leads to is checked and changed through one descriptor, so that it cannot be
    // swapped between the check and the change.
    const int descriptor =
        open(native.constData(),
             O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == FolderLinks::refuse ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        return false;
    }
    struct stat info {};
    const bool known = fstat(descriptor, &info) == 0;
    if (!known || info.st_uid != geteuid()) {
        const int error = known ? EPERM : errno;
        close(descriptor);
        errno = error;
        return false;
    }
    // Group and others lose their rights; a right the owner took away is not given back, and the
    // bits the owner set on the folder itself (setgid, sticky) stay.
    const mode_t mode = info.st_mode & 07777;
    const mode_t wanted = created ? mode_t(0700) : mode_t(mode & ~mode_t(077));
    const bool done = mode == wanted || fchmod(descriptor, wanted) == 0;
    const int error = errno;
    close(descriptor);
    errno = error;
    return done;
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    const int result = (type == FTW_DP || type == FTW_D) ? rmdir(path) : unlink(path);
    return (result == 0 || errno == ENOENT) ? 0 : -1;
}

} // namespace

QString AppFolders::applicationFolder() {
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // A relative path in an XDG base directory variable is invalid and is ignored.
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
    if (ensureFolderInSharedPlace(folder)) {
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
    return preparePrivateFolder(path, FolderLinks::followOurs);
}

bool AppFolders::ensureFolderInSharedPlace(const QString& path) {
    return preparePrivateFolder(path, FolderLinks::refuse);
}

bool AppFolders::removeTree(const QString& path) {
    const QByteArray native = QDir::cleanPath(path).toLocal8Bit();
    // Nothing goes through a way that is not the user's: a link or folder of someone else's above
    // could point the removal at another tree.
    if (const FolderTrust::Finding finding =
            FolderTrust::walk(FolderTrust::parentOf(FolderTrust::clean(native)), false)) {
        errno = finding.errorNumber;
        return false;
    }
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
