#include "NotchCore/Support/KeptInotify.h"

#include "NotchCore/Support/InotifyEvents.h"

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
    InotifyEvents::drain(instance_, [](const inotify_event&) {});
    return instance_;
}

} // namespace quillmere
