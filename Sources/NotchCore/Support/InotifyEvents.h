#pragma once

#include <functional>

#include <sys/inotify.h>

namespace quillmere {

// Reads every event waiting on a non-blocking inotify descriptor and hands each to `each`, in
// order, until the descriptor has nothing more to give.
class InotifyEvents {
public:
    static void drain(int descriptor, const std::function<void(const inotify_event&)>& each);
};

} // namespace quillmere
