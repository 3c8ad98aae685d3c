#pragma once

#include <QStringList>

#include <functional>

namespace quillmere {

// Tells when files in a set of folders are written, created, moved or removed. Reports on the
// main thread, as often as changes come; callers debounce.
class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;

    // Watches exactly `folders` from now on. False when any of them is not being watched (it
    // does not exist, or the system refused the watch).
    virtual bool watch(const QStringList& folders) = 0;

    std::function<void()> onChange;
};

} // namespace quillmere
