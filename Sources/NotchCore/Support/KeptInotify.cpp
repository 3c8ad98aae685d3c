#include "NotchCore/Support/KeptInotify.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace quillmere {

KeptInotify::KeptInotify(InotifyCalls* calls) : calls_(calls ? *calls : system_) {}

KeptInotify::~KeptInotify() {
    if (instance_ >= 0) {
        ::close(instance_);
    }
}

int KeptInotify::ready() {
    if (instance_ < 0) {
        instance_ = calls_.init();
        return instance_;
    }
    // Events of earlier watches that came after their last look, and each one's end
    // (IN_IGNORED): a full queue would lose the next watch's own.
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(instance_, events, sizeof events);
        if (got > 0 || (got < 0 && errno == EINTR)) {
            continue;
        }
        return instance_;
    }
}

} // namespace quillmere
