#pragma once

#include "NotchCore/CalendarKit/FolderWatcher.h"
#include "NotchCore/Support/InotifyHub.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace quillmere {

// A folder watcher on the program's inotify hub. It reports files closed after writing (which
// catches in-place rewrites), created, removed and moved in or out, and a watched folder removed
// or moved away. A folder watched both ways keeps both sets of events.
class InotifyFolderWatcher final : public FolderWatcher {
public:
    explicit InotifyFolderWatcher(InotifyHub& hub);
    ~InotifyFolderWatcher() override;

    bool watch(const QStringList& folders) override;
    bool watchEntries(const QStringList& paths) override;
    int refusal() const override { return refusal_; }

private:
    // Watches by folder, of one set of events.
    class Channel {
    public:
        // `onEvent` sees each event with its folder; `afterEvents` follows every batch.
        Channel(InotifyHub& hub, uint32_t mask,
                std::function<void(const QString&, const inotify_event&)> onEvent,
                std::function<void()> afterEvents);
        // Watches exactly `folders`; false when any of them is not watched, with the system's
        // refusal, if any, in `refusal`.
        bool watch(const QSet<QString>& folders, int& refusal);

    private:
        InotifyHub& hub_;
        uint32_t mask_;
        QHash<QString, std::shared_ptr<InotifyHub::Watch>> watches_;
        std::function<void(const QString&, const inotify_event&)> onEvent_;
        std::function<void()> afterEvents_;
    };

    std::unique_ptr<Channel> folders_;
    std::unique_ptr<Channel> parents_;
    QHash<QString, QSet<QByteArray>> names_; // parent folder -> the entry names that matter
    bool changed_ = false;
    bool entryChanged_ = false;
    int refusal_ = 0;
};

} // namespace quillmere
