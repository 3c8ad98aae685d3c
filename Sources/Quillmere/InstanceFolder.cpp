/*
 * Chooses and guards the folder for the single-instance socket. It prefers a `quillmere` folder
 * under `XDG_RUNTIME_DIR` when that folder is the user's own directory with mode 0700; otherwise
 * it uses the private temporary folder. `hold` walks a path to a folder owned by the effective
 * user with no group or other bits. `narrow` strips those bits again from a held folder.
 * `sayCleared` and `clearLeftover` log the entries that were removed or set aside in the socket's
 * place.
 */
#include "Quillmere/InstanceFolder.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/PathWalk.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

bool isPrivateRuntimeFolder(const QByteArray& path) {
    // `lstat` is used, so a link at this path fails `S_ISDIR`. The mode must be exactly 0700; for
    // example, 0750 or 01700 is rejected.
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
}

} // namespace

std::optional<QString> InstanceFolder::path() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // An empty or relative value falls through to the temporary folder without a warning.
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        if (isPrivateRuntimeFolder(runtime)) {
            const QString folder = QString::fromLocal8Bit(runtime) + QStringLiteral("/quillmere");
            // If the folder cannot be made private, the code quietly falls back to the temporary
            // folder.
            if (AppFolders::ensurePrivateFolder(folder)) {
                return folder;
            }
        } else {
            qCWarning(Log::app())
                << "Папка XDG_RUNTIME_DIR не личная (не наша или не 0700); сокет будет в "
                   "личной временной папке";
        }
    }
    // This may be empty, and it is returned as it is.
    const std::optional<QString> temporary = AppFolders::privateTemporaryFolder();
    // Another user's name in the shared place keeps her there until she removes it: said, with
    // whose it is, so that nobody takes it for another session of the user's.
    const QString shared = AppFolders::sharedPlaceFolder();
    struct stat there {};
    // The warning appears only when the temporary folder is not the shared place itself and
    // something at the shared path, a link included, belongs to another user id.
    if (temporary != shared && ::lstat(QFile::encodeName(shared).constData(), &there) == 0 &&
        there.st_uid != geteuid()) {
        qCWarning(Log::app()).noquote()
            << (temporary ? QStringLiteral("На месте папки %1 — %2; сокет единственного "
                                           "экземпляра в %3")
                                .arg(shared, OwnEntry::describe(there), *temporary)
                          : QStringLiteral("На месте папки %1 — %2, а своей папки для сокета "
                                           "единственного экземпляра нет")
                                .arg(shared, OwnEntry::describe(there)));
    }
    return temporary;
}

// What is looked at, removed and renamed in the held folder lands in this very folder.
HeldFolder InstanceFolder::hold(const QString& path) {
    const PathWalk::Outcome way =
        PathWalk::walk(QFile::encodeName(path), PathWalk::Last::folder, false, LinuxAccounts());
    struct stat info {};
    // The result is rejected when the walk reports a finding, yields no folder, cannot be
    // examined, is owned by someone else, or has any group or other bit, for example 0750. An
    // empty `HeldFolder` is returned in that case.
    if (way.finding || !way.folder || ::fstat(way.folder.descriptor(), &info) != 0 ||
        info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        return {};
    }
    return way.folder;
}

// What another user put in it is cleared, and she must not put it back.
void InstanceFolder::narrow(const HeldFolder& folder) {
    // A new descriptor is used so that `fstat` and `fchmod` act on the held folder itself, not on
    // whatever the path names now.
    const int descriptor = folder.reopenForReading();
    struct stat info {};
    if (descriptor < 0) {
        return;
    }
    // Only group and other bits are cleared; special and owner bits stay, so 0755 becomes 0700. A
    // failed change is not logged.
    if (::fstat(descriptor, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) != 0 &&
        ::fchmod(descriptor, (info.st_mode & 07777) & ~mode_t(077)) == 0) {
        qCWarning(Log::app()) << "Папка сокета единственного экземпляра снова открыта другим; "
                                 "закрыта от них";
    }
    ::close(descriptor);
}

void InstanceFolder::sayCleared(const char* place, const QList<OwnEntry::Cleared>& cleared) {
    for (const OwnEntry::Cleared& one : cleared) {
        qCWarning(Log::app()).noquote()
            << (one.aside.isEmpty()
                    ? QStringLiteral("На месте %1 было чужое (%2); убрано")
                          .arg(QString::fromUtf8(place), one.what)
                    : QStringLiteral("На месте %1 было чужое (%2); отложено под именем %3")
                          .arg(QString::fromUtf8(place), one.what, QFile::decodeName(one.aside)));
    }
}

void InstanceFolder::clearLeftover(const HeldFolder& folder, const OwnEntry& seen,
                                   const char* why) {
    QByteArray aside;
    // `errno` is saved right after `clear`, because `describe` and the logging may change it.
    // `aside` is filled only when the entry was renamed rather than removed.
    const bool cleared = seen.clear(folder, socketName.data(), &aside);
    const int error = errno;
    const QString what = seen.describe();
    if (!cleared) {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("На месте сокета единственного экземпляра %1 (%2), и убрать не "
                              "удалось: %3")
                   .arg(QString::fromUtf8(why), what, FileProblem::systemText(error));
    } else if (!aside.isEmpty()) {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("На месте сокета единственного экземпляра %1 (%2); отложено под "
                              "именем %3")
                   .arg(QString::fromUtf8(why), what, QFile::decodeName(aside));
    } else {
        qCWarning(Log::app()).noquote()
            << QStringLiteral("На месте сокета единственного экземпляра %1 (%2); убрано")
                   .arg(QString::fromUtf8(why), what);
    }
}

} // namespace quillmere
