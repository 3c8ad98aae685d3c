#include "NotchCore/Notifications/InotifyDatabaseWatcher.h"

#include "NotchCore/Support/InotifyEvents.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <array>
#include <cstdint>
#include <utility>

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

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

InotifyDatabaseWatcher::InotifyDatabaseWatcher() {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { read(); });
    }
}

InotifyDatabaseWatcher::~InotifyDatabaseWatcher() {
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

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
    // A database reached through a link is written where the link leads, its journal and log
    // beside it there.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    const QFileInfo database(resolved.isEmpty() ? path : resolved);
    const QString folder = database.absolutePath();
    const QByteArray name = QFile::encodeName(database.fileName());
    if (fd_ < 0 || name.isEmpty() || isShared(folder)) {
        unwatch();
        return false;
    }
    const int added = inotify_add_watch(fd_, QFile::encodeName(folder).constData(), databaseMask);
    if (added < 0) {
        unwatch();
        return false;
    }
    // The same folder gives the same watch back; another one replaces it.
    if (watch_ >= 0 && watch_ != added) {
        inotify_rm_watch(fd_, watch_);
    }
    watch_ = added;
    names_ = {name, name + "-journal", name + "-wal"};
    return true;
}

void InotifyDatabaseWatcher::unwatch() {
    if (fd_ >= 0 && watch_ >= 0) {
        inotify_rm_watch(fd_, watch_);
    }
    watch_ = -1;
    names_.clear();
}

void InotifyDatabaseWatcher::read() {
    bool changed = false;
    InotifyEvents::drain(fd_, [&](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            changed = true; // events were lost: one of them may have been a write
            return;
        }
        if (watch_ < 0 || event.wd != watch_) {
            return; // a watch given up before
        }
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            // The folder went: the reader finds out, and the next `watch` looks again.
            changed = true;
            if (event.mask & IN_IGNORED) {
                watch_ = -1;
            }
            return;
        }
        if (event.len > 0 &&
            names_.contains(QByteArray(event.name, qstrnlen(event.name, event.len)))) {
            changed = true;
        }
    });
    if (changed && onChange) {
        const auto notify = onChange;
        notify();
    }
}

} // namespace quillmere
