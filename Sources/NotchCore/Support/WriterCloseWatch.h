#pragma once

#include "NotchCore/Support/InotifyCalls.h"

#include <QByteArray>

#include <memory>

namespace quillmere {

// Tells whether a program that held a file open for writing may have let it go since the watch
// began: a writer's close of that file (IN_CLOSE_WRITE), or the file moved or removed (its name
// no longer leads to it). Cheaper than asking /proc who holds the file, which reads every
// process's descriptors: only once this says so is that asked again. One inotify instance, made
// at the first watch and kept: a watch added and removed costs next to nothing, where closing an
// instance waits on the kernel. Used by one thread at a time.
class WriterCloseWatch {
public:
    // Through `calls`; none: the system's.
    explicit WriterCloseWatch(std::unique_ptr<InotifyCalls> calls = {});
    ~WriterCloseWatch();
    WriterCloseWatch(const WriterCloseWatch&) = delete;
    WriterCloseWatch& operator=(const WriterCloseWatch&) = delete;

    // Watches the file at `path` (where links lead) from now on, in place of any file before;
    // false where the system gives no watch.
    bool watch(const QByteArray& path);
    bool isWatching() const { return watch_ >= 0; }
    // Why the last `watch` gave none, as errno; 0 when it gave one.
    int error() const { return error_; }
    // Whether a writer closed the file, or it went, since `watch` (or the last ask that said
    // no); also true when there is no watch or events were lost, as it cannot tell.
    bool mayBeClosed();
    void stop();

private:
    // Reads what is queued: whether any of it is the watch's, or events were lost.
    bool drain();

    std::unique_ptr<InotifyCalls> calls_;
    int instance_ = -1;
    int watch_ = -1;
    int error_ = 0;
};

} // namespace quillmere
