#include "NotchCore/Support/InPlaceWriteWatch.h"

#include <QByteArray>

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace quillmere {

InPlaceWriteWatch::InPlaceWriteWatch(InotifyCalls& calls, int descriptor) {
    instance_ = calls.init();
    if (instance_ < 0) {
        return;
    }
    // The path leads to the open file itself, whatever its name is by now. A rename of it comes
    // only as IN_MOVE_SELF, which is not asked for; the system adds a lost queue and the watch's
    // end on its own.
    watch_ = calls.addWatch(instance_, "/proc/self/fd/" + QByteArray::number(descriptor),
                            IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
}

InPlaceWriteWatch::~InPlaceWriteWatch() {
    if (instance_ >= 0) {
        ::close(instance_);
    }
}

bool InPlaceWriteWatch::untouched() const {
    if (watch_ < 0) {
        return false;
    }
    // The instance does not block: nothing to read is nothing that came. The system queues an
    // event within the call that caused it, so whatever was done to the file before this read
    // is in it.
    alignas(inotify_event) char events[sizeof(inotify_event) + 256];
    for (;;) {
        const ssize_t got = ::read(instance_, events, sizeof events);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

} // namespace quillmere
