#pragma once

#include "NotchCore/Support/InotifyCalls.h"
#include "NotchCore/Support/LinuxInotifyCalls.h"

#include <mutex>

namespace quillmere {

class InPlaceWriteWatch;

// One inotify instance kept for its owner's life, for short watches made one after another (an
// InPlaceWriteWatch a save): closing an instance waits in the kernel for a grace period of
// several milliseconds, which a save must not pay each time. Made at the first watch, and tried
// again at the next while the system refuses it. A watch has the instance to itself while it
// lasts (a watch on another thread waits), so the events read during it are the ones of its own
// watch or of earlier watches, told apart by their watch descriptors.
class KeptInotify {
public:
    // Through `calls`, which must outlive this; none: the system's.
    explicit KeptInotify(InotifyCalls* calls = nullptr);
    ~KeptInotify();
    KeptInotify(const KeptInotify&) = delete;
    KeptInotify& operator=(const KeptInotify&) = delete;

private:
    friend class InPlaceWriteWatch;

    // With `lock_` held: the instance, made now if there is none yet, its queue emptied of what
    // earlier watches left there; -1 with errno set when the system gives none.
    int ready();

    LinuxInotifyCalls system_;
    InotifyCalls& calls_;
    std::mutex lock_;
    int instance_ = -1;
};

} // namespace quillmere
