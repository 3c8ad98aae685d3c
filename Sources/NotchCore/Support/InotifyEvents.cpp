#include "NotchCore/Support/InotifyEvents.h"

#include <array>
#include <cerrno>

#include <sys/types.h>
#include <unistd.h>

namespace quillmere {

bool InotifyEvents::drain(int descriptor, const std::function<void(const inotify_event&)>& each) {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // An event whose name runs past what was read is not handed out: its name would be
            // read from beyond the bytes the read gave.
            if (ssize_t(event->len) > got - at - ssize_t(sizeof(inotify_event))) {
                break;
            }
            at += ssize_t(sizeof(inotify_event)) + event->len;
            each(*event);
        }
    }
}

} // namespace quillmere
