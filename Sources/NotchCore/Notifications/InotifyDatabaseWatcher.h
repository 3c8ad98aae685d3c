#pragma once

#include "NotchCore/Notifications/DatabaseWatcher.h"
#include "NotchCore/Support/InotifyHub.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

namespace quillmere {

// A database watcher on the program's inotify hub: one watch on the database's folder, for its
// files being modified, closed after writing, made, removed or renamed, and for the folder itself
// going.
class InotifyDatabaseWatcher final : public DatabaseWatcher {
public:
    explicit InotifyDatabaseWatcher(InotifyHub& hub);
    ~InotifyDatabaseWatcher() override;
    InotifyDatabaseWatcher(const InotifyDatabaseWatcher&) = delete;
    InotifyDatabaseWatcher& operator=(const InotifyDatabaseWatcher&) = delete;

    bool watch(const QString& path) override;
    void unwatch() override;
    int refusal() const override { return refusal_; }

    // Whether the folder at `folder` lies on a file system whose changes made by other machines
    // no watch on this one reports (NFS, SMB, FUSE and the like).
    static bool isShared(const QString& folder);

private:
    void event(const inotify_event& event);
    void settled();

    InotifyHub& hub_;
    QString folder_;
    std::unique_ptr<InotifyHub::Watch> watch_;
    QSet<QByteArray> names_;
    bool changed_ = false;
    // The folder watched was moved away: its path may name another one now.
    bool moved_ = false;
    int refusal_ = 0;
};

} // namespace quillmere
