#pragma once

#include "NotchCore/CalendarKit/FolderWatcher.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
struct inotify_event;

namespace quillmere {

// A folder watcher on inotify. It reports files closed after writing (which catches in-place
// rewrites), created, removed and moved in or out, and a watched folder removed or moved away.
// Entries are watched on an inotify instance of their own, so a folder watched both ways keeps
// both masks.
class InotifyFolderWatcher final : public FolderWatcher {
public:
    InotifyFolderWatcher();
    ~InotifyFolderWatcher() override;

    bool watch(const QStringList& folders) override;
    bool watchEntries(const QStringList& paths) override;

private:
    // One inotify instance and its watches by folder.
    class Channel {
    public:
        // `onEvent` sees each event with its folder (a removed folder's watch is forgotten
        // first); `afterEvents` follows every batch.
        Channel(uint32_t mask, std::function<void(const QString&, const inotify_event&)> onEvent,
                std::function<void()> afterEvents);
        ~Channel();
        // Watches exactly `folders`; false when any of them is not watched.
        bool watch(const QSet<QString>& folders);

    private:
        void read();

        uint32_t mask_;
        int fd_ = -1;
        std::unique_ptr<QSocketNotifier> notifier_;
        QHash<QString, int> watches_; // folder -> watch descriptor
        std::function<void(const QString&, const inotify_event&)> onEvent_;
        std::function<void()> afterEvents_;
    };

    std::unique_ptr<Channel> folders_;
    std::unique_ptr<Channel> parents_;
    QHash<QString, QSet<QByteArray>> names_; // parent folder -> the entry names that matter
    bool changed_ = false;
    bool entryChanged_ = false;
};

} // namespace quillmere
