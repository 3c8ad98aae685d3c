#pragma once

#include <functional>

#include <sys/inotify.h>

namespace quillmere {

// Reads every event waiting on a non-blocking inotify descriptor and hands each to `each`, in
// order, until the descriptor has nothing more to give. True when its queue was read to the end;
// false when a read failed otherwise (what is left unread cannot be told).
class InotifyEvents {
public:
    static bool drain(int descriptor, const std::function<void(const inotify_event&)>& each);
};

} // namespace quillmere
