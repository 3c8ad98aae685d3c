/*
 * Passes the inotify calls straight to the kernel.
 */
#include "NotchCore/Support/LinuxInotifyCalls.h"

#include <sys/inotify.h>

namespace quillmere {

int LinuxInotifyCalls::init() {
    // A read of an empty queue returns EAGAIN instead of waiting, and the handle closes across
    // exec.
    return inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

int LinuxInotifyCalls::addWatch(int instance, const QByteArray& path, std::uint32_t mask) {
    return inotify_add_watch(instance, path.constData(), mask);
}

int LinuxInotifyCalls::removeWatch(int instance, int watch) {
    return inotify_rm_watch(instance, watch);
}

} // namespace quillmere
