#pragma once

#include <QStringList>

#include <functional>

namespace quillmere {

// Tells when files in a set of folders are written, created, moved or removed, and when chosen
// entries appear in or leave the folders that hold them. Reports on the main thread, as often as
// changes come; callers debounce.
class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;

    // Watches exactly `folders` from now on. False when any of them is not being watched (it
    // does not exist, or the system refused the watch).
    virtual bool watch(const QStringList& folders) = 0;

    // Watches, from now on, the folder that holds each of `paths` for an entry of that name
    // being created, removed or renamed, and reports it through `onEntryChange`; other changes
    // there pass unreported. False when any of those folders is not being watched.
    virtual bool watchEntries(const QStringList& paths) = 0;

    // After a `watch` or `watchEntries` that answered false: the error number with which the
    // system refused a watch (no inotify instance or watch left), 0 where only folders that are
    // not there (or cannot be read) went unwatched.
    virtual int refusal() const { return 0; }

    std::function<void()> onChange;
    std::function<void()> onEntryChange;
};

} // namespace quillmere
