/*
 * Implements FolderWatcher on the program's InotifyHub with two Channels: one watches folders for
 * their contents changing, the other watches parent folders for chosen entry names. Each channel
 * keeps one hub watch per folder path; the hub calls the per-event callback for every event and
 * then the after-batch callback, which turns a flag set during the batch into at most one
 * `onChange` or `onEntryChange` call per batch. `watch` and `watchEntries` replace the whole set
 * each time and reset `refusal_` first.
 */
#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>

namespace quillmere {

namespace {

// IN_ONLYDIR makes the watch fail on a path that is not a folder; IN_CLOSE_WRITE catches files
// rewritten in place.
constexpr uint32_t folderMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A parent reports only its entries coming and going, so a busy home folder stays quiet.
constexpr uint32_t parentMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

InotifyFolderWatcher::Channel::Channel(
    InotifyHub& hub, uint32_t mask,
    std::function<void(const QString&, const inotify_event&)> onEvent,
    std::function<void()> afterEvents)
    : hub_(hub), mask_(mask), onEvent_(std::move(onEvent)), afterEvents_(std::move(afterEvents)) {}

bool InotifyFolderWatcher::Channel::watch(const QSet<QString>& folders, int& refusal) {
    // Drops watches for folders no longer asked for and those the hub reports inactive.
    for (auto it = watches_.begin(); it != watches_.end();) {
        // A folder gone is forgotten, so that it is tried again.
        if (!folders.contains(it.key()) || !it.value()->isActive()) {
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    bool all = true;
    for (const QString& folder : folders) {
        if (watches_.contains(folder)) {
            continue;
        }
        // The callbacks capture the channel and the folder, so each event reaches `onEvent_`
        // tagged with its folder.
        auto added =
            hub_.add(folder, mask_,
                     {[this, folder](const inotify_event& event) { onEvent_(folder, event); },
                      [this] { afterEvents_(); }});
        if (!added.watch) {
            all = false;
            // Only errors the hub counts as refusals are kept, the last one winning; a missing
            // folder leaves `refusal` at 0.
            if (InotifyHub::isRefusal(added.error)) {
                refusal = added.error;
            }
            continue;
        }
        watches_.insert(folder, std::move(added.watch));
    }
    return all;
}

InotifyFolderWatcher::InotifyFolderWatcher(InotifyHub& hub) {
    folders_ = std::make_unique<Channel>(
        hub, folderMask, [this](const QString&, const inotify_event&) { changed_ = true; },
        [this] {
            if (std::exchange(changed_, false) && onChange) {
                // Called through a copy, so the callback may replace `onChange` while it runs.
                const auto notify = onChange;
                notify();
            }
        });
    parents_ = std::make_unique<Channel>(
        hub, parentMask,
        [this](const QString& folder, const inotify_event& event) {
            // The parent itself going counts: the entries in it went with it. Events lost count
            // as any.
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
                entryChanged_ = true;
                return;
            }
            // inotify pads `name` with NULs up to `len`, hence qstrnlen; the comparison is on raw
            // bytes.
            if (event.len > 0 && names_.value(folder).contains(
                                     QByteArray(event.name, qstrnlen(event.name, event.len)))) {
                entryChanged_ = true;
            }
        },
        [this] {
            if (std::exchange(entryChanged_, false) && onEntryChange) {
                const auto notify = onEntryChange;
                notify();
            }
        });
}

InotifyFolderWatcher::~InotifyFolderWatcher() = default;

bool InotifyFolderWatcher::watch(const QStringList& folders) {
    refusal_ = 0;
    return folders_->watch(QSet<QString>(folders.begin(), folders.end()), refusal_);
}

bool InotifyFolderWatcher::watchEntries(const QStringList& paths) {
    // The name table is rebuilt from scratch, matching the "exactly these" contract.
    names_.clear();
    for (const QString& path : paths) {
        // cleanPath drops a trailing slash, so "/a/b/" gives folder "/a" and name "b".
        const QFileInfo entry(QDir::cleanPath(path));
        if (entry.fileName().isEmpty()) {
            continue; // the file system's root has no parent to watch
        }
        // Encoded to file-system bytes to compare with the names inotify reports.
        names_[entry.path()].insert(QFile::encodeName(entry.fileName()));
    }
    const auto keys = names_.keys();
    refusal_ = 0;
    return parents_->watch(QSet<QString>(keys.begin(), keys.end()), refusal_);
}

} // namespace quillmere
