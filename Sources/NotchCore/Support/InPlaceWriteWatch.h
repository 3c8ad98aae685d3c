#pragma once

#include "NotchCore/Support/InotifyCalls.h"

namespace quillmere {

// Tells whether anything was written into an open file since the watch began: a write, a
// truncation (another program that opens the file by its name with truncation, as an editor,
// a shell's redirection or `cp` does), a writer's close, or changed attributes. The file's times
// and size cannot tell that: a write in the same tick of the clock as the watcher's own, or one
// whose times were set back, leaves them as they were. Nothing is read back to tell it either.
// The watch is on the file itself (through the descriptor's /proc entry), so renames neither
// count nor lose it. Where the system gives no watch (every inotify instance the user may have is
// taken, no /proc), `isWatching` is false and the caller tells it some other way.
class InPlaceWriteWatch {
public:
    // Watches the open file `descriptor` from now on; the descriptor must stay open while the
    // watch is asked.
    InPlaceWriteWatch(InotifyCalls& calls, int descriptor);
    ~InPlaceWriteWatch();
    InPlaceWriteWatch(const InPlaceWriteWatch&) = delete;
    InPlaceWriteWatch& operator=(const InPlaceWriteWatch&) = delete;

    bool isWatching() const { return watch_ >= 0; }
    // Nothing came since the watch began. False when something did, or events were lost, or
    // there is no watch.
    bool untouched() const;

private:
    int instance_ = -1;
    int watch_ = -1;
};

} // namespace quillmere
