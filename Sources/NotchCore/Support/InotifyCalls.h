#pragma once

#include <QByteArray>

#include <cstdint>

namespace quillmere {

// The inotify system calls, where tests refuse an instance or a watch. Each answers as the call
// itself does: -1 with errno set when it fails.
class InotifyCalls {
public:
    virtual ~InotifyCalls() = default;

    // A new non-blocking instance, closed on exec.
    virtual int init() = 0;
    virtual int addWatch(int instance, const QByteArray& path, std::uint32_t mask) = 0;
    virtual int removeWatch(int instance, int watch) = 0;
};

} // namespace quillmere
