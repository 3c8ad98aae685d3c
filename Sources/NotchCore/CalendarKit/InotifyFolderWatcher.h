#pragma once

#include "NotchCore/CalendarKit/FolderWatcher.h"

#include <QHash>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace quillmere {

// A folder watcher on inotify. It reports files closed after writing (which catches in-place
// rewrites), created, removed and moved in or out, and a watched folder removed or moved away.
class InotifyFolderWatcher final : public FolderWatcher {
public:
    InotifyFolderWatcher();
    ~InotifyFolderWatcher() override;

    bool watch(const QStringList& folders) override;

private:
    void readEvents();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QHash<QString, int> watches_; // folder -> watch descriptor
};

} // namespace quillmere
