#pragma once

#include <QString>

#include <functional>

namespace quillmere {

// Tells when the files of a database change: the database itself, its rollback journal or its
// write-ahead log written, made, removed or renamed, or their folder gone. Other files of the
// folder (lock files) pass unreported. Reports on the main thread, once for a batch of changes.
class DatabaseWatcher {
public:
    virtual ~DatabaseWatcher() = default;

    // Watches the files of the database at `path` from now on, instead of any before; asking
    // again for the same path keeps the watch. False when they are not watched: the folder is
    // missing, the system refused, or the folder lies on a network file system, where another
    // machine's writes are never reported. The caller then reads on a timer.
    virtual bool watch(const QString& path) = 0;
    // Watches nothing from now on.
    virtual void unwatch() = 0;
    // After a `watch` that answered false: the error number with which the system refused the
    // watch (no inotify instance or watch left), 0 for a folder missing or shared.
    virtual int refusal() const { return 0; }

    std::function<void()> onChange;
};

} // namespace quillmere
