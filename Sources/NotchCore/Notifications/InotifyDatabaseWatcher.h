#pragma once

#include "NotchCore/Notifications/DatabaseWatcher.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace quillmere {

// A database watcher on inotify: one watch on the database's folder, for its files being
// modified, closed after writing, made, removed or renamed, and for the folder itself going.
class InotifyDatabaseWatcher final : public DatabaseWatcher {
public:
    InotifyDatabaseWatcher();
    ~InotifyDatabaseWatcher() override;
    InotifyDatabaseWatcher(const InotifyDatabaseWatcher&) = delete;
    InotifyDatabaseWatcher& operator=(const InotifyDatabaseWatcher&) = delete;

    bool watch(const QString& path) override;
    void unwatch() override;

    // Whether the folder at `folder` lies on a file system whose changes made by other machines
    // no watch on this one reports (NFS, SMB, FUSE and the like).
    static bool isShared(const QString& folder);

private:
    void read();

    int fd_ = -1;
    int watch_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QSet<QByteArray> names_;
};

} // namespace quillmere
