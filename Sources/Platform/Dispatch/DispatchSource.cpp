/*
 * Creates and controls process-exit sources, the only source type accepted here. A source records
 * the watched pid, a pidfd when the kernel provides one, its handler and a retained target queue.
 * dispatch_resume hands the source to the event thread, which queues the handler on the target
 * once the process exits. Cancelling only sets a flag and wakes the event thread, which drops the
 * watch and its reference on its next pass.
 */
#include "Platform/Dispatch/DispatchObject.h"
#include "Platform/Runtime/Allocation.h"

#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

struct dispatch_source_type_s {
    int kind;
};

const dispatch_source_type_s _dispatch_source_type_proc = {1};

namespace {

using namespace quillmere;
using namespace quillmere::dispatch;

// The pidfd is closed only if the event thread has not already closed it, since that thread sets
// the field to -1 when it does. The retained target queue is then released.
void disposeSource(Header* object) {
    auto* source = reinterpret_cast<dispatch_source_s*>(object);
    if (source->pidfd >= 0) {
        close(source->pidfd);
    }
    dispatch_release(source->target);
    destroyObject(source);
}

} // namespace

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                         uintptr_t mask, dispatch_queue_t queue) {
    // Accepts only process sources that ask for exit events, with a nonzero pid that fits in a
    // positive 32-bit value.
    if (type != DISPATCH_SOURCE_TYPE_PROC || (mask & DISPATCH_PROC_EXIT) == 0 || handle == 0 ||
        handle > static_cast<uintptr_t>(INT32_MAX)) {
        return nullptr;
    }
    const auto pid = static_cast<pid_t>(handle);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // Without pidfds (old kernels, filtered system calls) the process is polled instead.
        if (errno == ESRCH || (kill(pid, 0) == -1 && errno == ESRCH)) {
            return nullptr;
        }
        pidfd = -1;
    }
    auto* source = createObject<dispatch_source_s>();
    if (source == nullptr) {
        if (pidfd >= 0) {
            close(pidfd);
        }
        return nullptr;
    }
    source->header.kind = Kind::source;
    source->header.references.store(1, std::memory_order_relaxed);
    source->header.context = nullptr;
    source->header.dispose = disposeSource;
    // A null queue means the default global queue. The retain does nothing to that queue, because
    // global queues are immortal.
    source->target = queue != nullptr ? queue : dispatch_get_global_queue(QOS_CLASS_DEFAULT, 0);
    dispatch_retain(source->target);
    source->pid = pid;
    source->pidfd = pidfd;
    source->handler = nullptr;
    source->cancelled.store(false);
    source->resumed.store(false);
    source->nextWatch = nullptr;
    source->exited = false;
    return source;
}

void dispatch_source_set_event_handler_f(dispatch_source_t source, dispatch_function_t handler) {
    if (source != nullptr) {
        source->handler = handler;
    }
}

void dispatch_source_cancel(dispatch_source_t source) {
    // Only the first cancel of a resumed source wakes the event thread. A source that was never
    // resumed is not in the watch list.
    if (source != nullptr && !source->cancelled.exchange(true) && source->resumed.load()) {
        wakeEventThread();
    }
}

intptr_t dispatch_source_testcancel(dispatch_source_t source) {
    return source != nullptr && source->cancelled.load() ? 1 : 0;
}
