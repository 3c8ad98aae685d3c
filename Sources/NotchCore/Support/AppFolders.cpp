#include "NotchCore/Support/AppFolders.h"

#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/PathWalk.h"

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
    const QByteArray parent = FolderTrust::parentOf(native);
    int descriptor = -1;
    bool created = false;
    if (parent == native) {
        descriptor = open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        // Every folder on the way is checked before anything is made in it, and the folder is
        // made, looked at and opened in the one the walk holds: a parent of another user's, or
        // one others may write in, could have the new folder swapped under it.
        const LinuxAccounts accounts;
        const PathWalk::Outcome way =
            PathWalk::walk(parent, PathWalk::Last::folder, true, accounts);
        if (way.finding || !way.folder) {
            errno = way.finding ? way.finding.errorNumber : ENOENT;
            return false;
        }
        const QByteArray name = native.mid(native.lastIndexOf('/') + 1);
        created = mkdirat(way.folder.descriptor(), name.constData(), 0700) == 0;
        if (!created && errno != EEXIST) {
            return false;
        }
        struct stat named {};
        if (fstatat(way.folder.descriptor(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        // A link the user made to a folder of theirs is their folder, moved; one of somebody
        // else is not, and in a shared place no link is.
        if (S_ISLNK(named.st_mode) && (links == FolderLinks::refuse || named.st_uid != geteuid())) {
            errno = EPERM;
            return false;
        }
        if (S_ISLNK(named.st_mode)) {
            // Where the user's link leads is walked and judged up to the folder it names, which
            // is then opened in the folder that holds it.
            const PathWalk::Outcome target =
                PathWalk::walk(native, PathWalk::Last::file, false, accounts);
            if (target.finding || !target.folder || target.lastName.isEmpty()) {
                errno = target.finding ? target.finding.errorNumber : ENOENT;
                return false;
            }
            descriptor = openat(target.folder.descriptor(), target.lastName.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        } else {
            descriptor = openat(way.folder.descriptor(), name.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    // What the name leads to is checked and changed through one descriptor, so that it cannot be
    // swapped between the check and the change.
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
    const QString shared = sharedPlaceFolder();
    if (ensureFolderInSharedPlace(shared)) {
        return shared;
    }
    // Another user's folder or link at the name stays until she removes it.
    struct stat there {};
    if (lstat(QFile::encodeName(shared).constData(), &there) != 0 || there.st_uid == geteuid()) {
        return std::nullopt;
    }
    const std::optional<QString> cache = privateCacheFolder();
    const QString own = cache ? *cache + QStringLiteral("/Temporary") : QString();
    if (cache && ensurePrivateFolder(own)) {
        return own;
    }
    return std::nullopt;
}

QString AppFolders::sharedPlaceFolder() {
    const QByteArray temporary = qgetenv("TMPDIR");
    const QString base = temporary.startsWith('/') ? QDir::cleanPath(QFile::decodeName(temporary))
                                                   : QStringLiteral("/tmp");
    return (base == u"/" ? QString() : base) + QStringLiteral("/quillmere-%1").arg(geteuid());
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
