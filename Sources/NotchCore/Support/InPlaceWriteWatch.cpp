#include "NotchCore/Support/InPlaceWriteWatch.h"

#include "NotchCore/Support/InotifyEvents.h"

#include <QByteArray>

#include <sys/inotify.h>

namespace quillmere {

namespace {

constexpr std::uint32_t inPlaceWrites = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

} // namespace

InPlaceWriteWatch::InPlaceWriteWatch(KeptInotify& inotify, int descriptor)
    : held_(inotify.lock_), calls_(inotify.calls_) {
    instance_ = inotify.ready();
    if (instance_ < 0) {
        return;
    }
    // The path leads to the open file itself, whatever its name is by now. A rename of it comes
    // only as IN_MOVE_SELF, which is not asked for; the system adds a lost queue and the watch's
    // end on its own.
    watch_ = calls_.addWatch(instance_, "/proc/self/fd/" + QByteArray::number(descriptor),
                             inPlaceWrites);
}

InPlaceWriteWatch::~InPlaceWriteWatch() {
    // Its end (IN_IGNORED) and anything that came after the look stay queued: the next watch
    // skips them by their watch descriptor, which the system does not hand out again soon.
    if (watch_ >= 0) {
        calls_.removeWatch(instance_, watch_);
    }
}

InPlaceWriteWatch::Seen InPlaceWriteWatch::look() const {
    if (watch_ < 0) {
        return Seen::unknown;
    }
    // The instance does not block: nothing to read is nothing that came. The system queues an
    // event within the call that caused it, so whatever was done to the file before this read
    // is in it.
    Seen seen = Seen::nothing;
    const bool drained = InotifyEvents::drain(instance_, [&](const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Lost events may have been this watch's own.
            seen = seen == Seen::written ? seen : Seen::unknown;
        } else if (event.wd != watch_) {
            // An earlier watch's, queued after its own look.
        } else if (event.mask & inPlaceWrites) {
            seen = Seen::written;
        } else if (seen != Seen::written) {
            // Its end (the file system went away): nothing more can be told.
            seen = Seen::unknown;
        }
    });
    return drained || seen == Seen::written ? seen : Seen::unknown;
}

} // namespace quillmere
