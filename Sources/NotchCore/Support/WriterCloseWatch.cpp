#include "NotchCore/Support/WriterCloseWatch.h"

#include "NotchCore/Support/InotifyEvents.h"
#include "NotchCore/Support/LinuxInotifyCalls.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace quillmere {

WriterCloseWatch::WriterCloseWatch(std::unique_ptr<InotifyCalls> calls)
    : calls_(calls ? std::move(calls) : std::make_unique<LinuxInotifyCalls>()) {}

WriterCloseWatch::~WriterCloseWatch() {
    if (instance_ >= 0) {
        ::close(instance_);
    }
}

bool WriterCloseWatch::watch(const QByteArray& path) {
    stop();
    if (instance_ < 0) {
        instance_ = calls_->init();
        if (instance_ < 0) {
            error_ = errno;
            return false;
        }
    }
    // What an earlier watch left queued is not this file's news. The system numbers watches
    // afresh, so an end of that watch queued later is not taken for this one's either.
    drain();
    watch_ = calls_->addWatch(instance_, path, IN_CLOSE_WRITE | IN_MOVE_SELF | IN_DELETE_SELF);
    error_ = watch_ >= 0 ? 0 : errno;
    return watch_ >= 0;
}

bool WriterCloseWatch::mayBeClosed() {
    return watch_ < 0 || drain();
}

bool WriterCloseWatch::drain() {
    bool came = false;
    const bool whole = InotifyEvents::drain(instance_, [&](const inotify_event& event) {
        came = came || event.wd == watch_ || (event.mask & IN_Q_OVERFLOW) != 0;
    });
    // A queue that could not be read to its end may hold the close.
    return came || !whole;
}

void WriterCloseWatch::stop() {
    if (watch_ >= 0) {
        calls_->removeWatch(instance_, watch_);
        watch_ = -1;
    }
}

} // namespace quillmere
