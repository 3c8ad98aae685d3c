#include "NotchCore/Notifications/InotifyDatabaseWatcher.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cstdint>
#include <utility>

#include <sys/inotify.h>
#include <sys/vfs.h>

namespace quillmere {

namespace {

// A write-ahead log grows by modification alone (its writer keeps it open); a rollback journal
// comes and goes; a writer that opens the database for each write closes it after writing.
constexpr uint32_t databaseMask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;

// File systems whose other clients' writes reach this machine without an inotify event.
constexpr std::array<std::uint32_t, 13> sharedFileSystems = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x5346414F, // AFS
    0x6B414653, // kAFS
    0x73757245, // Coda
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x65735546, // FUSE (sshfs and the like)
    0x564C,     // NCP
    0x7461636F, // OCFS2
    0x01161970, // GFS2
};

} // namespace

InotifyDatabaseWatcher::InotifyDatabaseWatcher(InotifyHub& hub) : hub_(hub) {}

InotifyDatabaseWatcher::~InotifyDatabaseWatcher() = default;

bool InotifyDatabaseWatcher::isShared(const QString& folder) {
    struct statfs about {};
    if (::statfs(QFile::encodeName(folder).constData(), &about) != 0) {
        return false;
    }
    const auto type = static_cast<std::uint32_t>(about.f_type);
    for (const std::uint32_t shared : sharedFileSystems) {
        if (type == shared) {
            return true;
        }
    }
    return false;
}

bool InotifyDatabaseWatcher::watch(const QString& path) {
    // A folder the user linked elsewhere is watched where it lies. The database's own name is
    // never followed: a link there is no database of the user's, and the recorder puts a file of
    // its own in its place.
    const QFileInfo database(path);
    const QString resolved = QFileInfo(database.path()).canonicalFilePath();
    const QString folder = resolved.isEmpty() ? database.absolutePath() : resolved;
    const QByteArray name = QFile::encodeName(database.fileName());
    refusal_ = 0;
    if (name.isEmpty()) {
        unwatch();
        return false;
    }
    // The folder watched already keeps its watch, unless it went or was moved away.
    if (watch_ && watch_->isActive() && !moved_ && folder == folder_) {
        names_ = {name, name + "-journal", name + "-wal"};
        return true;
    }
    if (isShared(folder)) {
        unwatch();
        return false;
    }
    names_ = {name, name + "-journal", name + "-wal"};
    // The new watch before the old one goes, so that the same folder made anew keeps a watch
    // throughout.
    auto added = hub_.add(
        folder, databaseMask,
        {[this](const inotify_event& event) { this->event(event); }, [this] { settled(); }});
    if (!added.watch) {
        refusal_ = InotifyHub::isRefusal(added.error) ? added.error : 0;
        unwatch();
        return false;
    }
    watch_ = std::move(added.watch);
    folder_ = folder;
    moved_ = false;
    return true;
}

void InotifyDatabaseWatcher::unwatch() {
    watch_.reset();
    folder_.clear();
    names_.clear();
    changed_ = false;
    moved_ = false;
}

void InotifyDatabaseWatcher::event(const inotify_event& event) {
    if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        // Events were lost, one of them may have been a write; or the folder went: the reader
        // finds out, and the next `watch` looks again.
        moved_ = moved_ || (event.mask & IN_MOVE_SELF) != 0;
        changed_ = true;
        return;
    }
    if (event.len > 0 && names_.contains(QByteArray(event.name, qstrnlen(event.name, event.len)))) {
        changed_ = true;
    }
}

void InotifyDatabaseWatcher::settled() {
    if (std::exchange(changed_, false) && onChange) {
        const auto notify = onChange;
        notify();
    }
}

} // namespace quillmere
