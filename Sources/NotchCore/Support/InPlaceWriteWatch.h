#pragma once

#include "NotchCore/Support/KeptInotify.h"

#include <mutex>

namespace quillmere {

// Tells whether anything was written into an open file since the watch began: a write, a
// truncation (another program that opens the file by its name with truncation, as an editor,
// a shell's redirection or `cp` does), a writer's close, or changed attributes. The file's times
// and size cannot tell that: a write in the same tick of the clock as the watcher's own, or one
// whose times were set back, leaves them as they were. Nothing is read back to tell it either.
// The watch is on the file itself (through the descriptor's /proc entry), so renames neither
// count nor lose it. It is made in a kept instance, which it has to itself while it lasts, and
// removed at its end. Where the system gives no watch (every inotify instance the user may have
// is taken, no /proc), `isWatching` is false and the caller tells it some other way.
class InPlaceWriteWatch {
public:
    enum class Seen {
        nothing, // nothing came since the watch began
        written, // something did
        unknown, // no watch, events lost (the queue overflowed) or the watch ended: not told
    };

    // Watches the open file `descriptor` from now on, in `inotify`; the descriptor must stay open
    // while the watch is asked.
    InPlaceWriteWatch(KeptInotify& inotify, int descriptor);
    ~InPlaceWriteWatch();
    InPlaceWriteWatch(const InPlaceWriteWatch&) = delete;
    InPlaceWriteWatch& operator=(const InPlaceWriteWatch&) = delete;

    bool isWatching() const { return watch_ >= 0; }
    // What came since the watch began. Reads what is queued, so a second look tells only what
    // came after the first.
    Seen look() const;

private:
    std::unique_lock<std::mutex> held_;
    InotifyCalls& calls_;
    int instance_ = -1;
    int watch_ = -1;
};

} // namespace quillmere
