#pragma once

// Whether the system gives this user an inotify instance now: on a busy machine the user's other
// programs may hold every one it allows (128 on Debian), and the program then polls. A test of
// the watch itself skips there, saying why; a test of a reader takes its polling path.
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace quillmere::test {

// Empty when an instance can be had; else why not, for a skip's message.
inline QString inotifyRefusal() {
    const int instance = ::inotify_init1(IN_CLOEXEC);
    if (instance >= 0) {
        ::close(instance);
        return {};
    }
    return QStringLiteral("the system gives no inotify instance (%1): the user's other programs "
                          "hold what it allows")
        .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace quillmere::test
