// One thread waits for every delayed piece of work and every watched process: it sleeps in poll()
// on an eventfd (woken when a timer or watch is added or cancelled) and on a pidfd per watched
// process, until the earliest timer is due. Where pidfds are not available, watched processes are
// checked with kill(pid, 0) every 50 ms.
#include "Platform/Dispatch/DispatchObject.h"
#include "Platform/Runtime/Allocation.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillmere::dispatch {

namespace {

// The period for checking watches without a pidfd, and also the sleep used when the poll arrays
// could not be allocated.
constexpr int pollingIntervalMs = 50;

// A pending piece of delayed work. The event thread frees each node with free after handing its
// work to the queue.
struct Timer {
    dispatch_time_t deadline;
    dispatch_queue_t queue; // retained
    dispatch_function_t work;
    void* context;
    Timer* next;
};

// State shared by the event thread and the callers of addTimer and addWatch, all of it guarded by
// lock. Writing to wakeFd makes poll return.
struct EventThread {
    Mutex lock;
    Timer* timers = nullptr; // sorted by deadline
    // Every source in this list carries one reference, taken in dispatch_resume and given up when
    // the watch is dropped or delivered.
    dispatch_source_s* watches = nullptr;
    int wakeFd = -1;
};

EventThread* events = nullptr;
pthread_once_t eventsOnce = PTHREAD_ONCE_INIT;

void* eventThreadMain(void*);

// Runs once through pthread_once. If allocation or thread creation fails, events stays null and
// every later caller sees no event thread. A failed eventfd leaves wakeFd at -1, which poll
// ignores, so the thread then wakes only on timeouts.
void startEventThread() {
    events = createObject<EventThread>();
    if (events == nullptr) {
        return;
    }
    events->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, eventThreadMain, nullptr) != 0) {
        destroyObject(events);
        events = nullptr;
    }
    pthread_attr_destroy(&attributes);
}

EventThread* eventThread() {
    pthread_once(&eventsOnce, startEventThread);
    return events;
}

// Signal 0 only checks whether the process exists. Any error other than ESRCH, such as EPERM,
// counts as still alive.
bool processGone(pid_t pid) {
    return kill(pid, 0) == -1 && errno == ESRCH;
}

// Runs on the target queue with the reference the event thread held, and releases it after the
// handler. A source cancelled after its exit was seen gets no handler call.
void deliverSourceEvent(void* context) {
    auto* source = static_cast<dispatch_source_t>(context);
    if (!source->cancelled.load() && source->handler != nullptr) {
        source->handler(source->header.context);
    }
    dispatch_release(source);
}

// Each pass snapshots the watch list and the next deadline under the lock and waits in poll
// without it. It then collects due timers and exited processes under the lock and dispatches them
// outside it, so callers of addTimer and addWatch never wait on poll. The two arrays persist
// across passes and only ever grow.
void* eventThreadMain(void*) {
    pollfd* fds = nullptr;
    dispatch_source_s** polled = nullptr;
    size_t room = 0;
    for (;;) {
        dispatch_source_s* dropped = nullptr;
        // Slot 0 is always the wake eventfd, so pidfd slots start at 1.
        size_t count = 1;
        int timeoutMs = -1;
        {
            MutexLocker locker(events->lock);
            // Cancelled watches leave the list here, the only place that changes it but for adds.
            size_t watchCount = 0;
            bool polling = false;
            for (dispatch_source_s** link = &events->watches; *link != nullptr;) {
                dispatch_source_s* watch = *link;
                if (watch->cancelled.load()) {
                    *link = watch->nextWatch;
                    watch->nextWatch = dropped;
                    dropped = watch;
                    continue;
                }
                ++watchCount;
                polling = polling || watch->pidfd < 0;
                link = &watch->nextWatch;
            }
            // Grows to watchCount + 8 for headroom; for example, 3 watches with room 0 gives 11
            // slots. If either realloc fails, room keeps its old value and pidfds beyond it are
            // left out of this pass.
            if (room < watchCount + 1) {
                const size_t grown = watchCount + 8;
                auto* moreFds = static_cast<pollfd*>(realloc(fds, grown * sizeof(pollfd)));
                if (moreFds != nullptr) {
                    fds = moreFds;
                    auto* moreSources = static_cast<dispatch_source_s**>(
                        realloc(polled, grown * sizeof(dispatch_source_s*)));
                    if (moreSources != nullptr) {
                        polled = moreSources;
                        room = grown;
                    }
                }
            }
            if (room > 0) {
                fds[0] = {events->wakeFd, POLLIN, 0};
                polled[0] = nullptr;
                for (dispatch_source_s* watch = events->watches; watch != nullptr;
                     watch = watch->nextWatch) {
                    if (watch->pidfd >= 0 && count < room) {
                        fds[count] = {watch->pidfd, POLLIN, 0};
                        polled[count] = watch;
                        ++count;
                    }
                }
            }
            if (events->timers != nullptr) {
                const uint64_t current = now();
                const uint64_t deadline = events->timers->deadline;
                const uint64_t waitNs = deadline > current ? deadline - current : 0;
                // Rounding up to whole milliseconds keeps poll from returning just before the
                // deadline; 1.2 ms left becomes a 2 ms wait.
                const uint64_t waitMs = (waitNs + NSEC_PER_MSEC - 1) / NSEC_PER_MSEC;
                timeoutMs = waitMs > INT_MAX ? INT_MAX : static_cast<int>(waitMs);
            }
            // Any watch without a pidfd caps the wait at the polling interval, so its kill check
            // runs at least that often.
            if (polling && (timeoutMs < 0 || timeoutMs > pollingIntervalMs)) {
                timeoutMs = pollingIntervalMs;
            }
        }
        // Dropped watches are closed and released outside the lock, since the release may run the
        // source's dispose.
        while (dropped != nullptr) {
            dispatch_source_s* next = dropped->nextWatch;
            if (dropped->pidfd >= 0) {
                close(dropped->pidfd);
                dropped->pidfd = -1;
            }
            dispatch_release(dropped);
            dropped = next;
        }

        if (room == 0) {
            // Without poll arrays the thread can only sleep and recheck. Watches with a pidfd are
            // then caught only by the kill check below if they fall back to polling.
            usleep(pollingIntervalMs * 1000);
        } else if (poll(fds, count, timeoutMs) > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t ignored;
            // The eventfd is non-blocking, so this loop drains it until a read fails.
            while (read(events->wakeFd, &ignored, sizeof ignored) > 0) {
            }
        }

        Timer* due = nullptr;
        dispatch_source_s* exited = nullptr;
        {
            MutexLocker locker(events->lock);
            const uint64_t current = now();
            Timer** dueTail = &due;
            // The list is sorted, so the due timers form its leading run. They are moved off in
            // that order, and dispatch follows deadline order.
            while (events->timers != nullptr && events->timers->deadline <= current) {
                Timer* timer = events->timers;
                events->timers = timer->next;
                timer->next = nullptr;
                *dueTail = timer;
                dueTail = &timer->next;
            }
            for (size_t i = 1; i < count; ++i) {
                // Any event on a pidfd, readable or an error, marks that process as exited.
                if (fds[i].revents != 0) {
                    polled[i]->exited = true;
                }
            }
            for (dispatch_source_s** link = &events->watches; *link != nullptr;) {
                dispatch_source_s* watch = *link;
                const bool gone = watch->exited || (watch->pidfd < 0 && processGone(watch->pid));
                // Cancelled watches stay in the list for the next pass's cleanup, which releases
                // them instead of delivering them.
                if (gone && !watch->cancelled.load()) {
                    *link = watch->nextWatch;
                    watch->nextWatch = exited;
                    exited = watch;
                } else {
                    link = &watch->nextWatch;
                }
            }
        }
        while (due != nullptr) {
            Timer* next = due->next;
            // Going through dispatch_async_f runs the work on its queue rather than on this
            // thread. The queue reference taken in dispatch_after_f is dropped right after.
            dispatch_async_f(due->queue, due->context, due->work);
            dispatch_release(due->queue);
            free(due);
            due = next;
        }
        while (exited != nullptr) {
            dispatch_source_s* next = exited->nextWatch;
            if (exited->pidfd >= 0) {
                close(exited->pidfd);
                exited->pidfd = -1;
            }
            // The event thread's reference passes to the delivery.
            dispatch_async_f(exited->target, exited, deliverSourceEvent);
            exited = next;
        }
    }
    return nullptr;
}

} // namespace

// Adds one to the eventfd counter and retries only on EINTR. If the write fails otherwise, or
// there is no eventfd, the thread wakes at its next timeout instead.
void wakeEventThread() {
    EventThread* thread = eventThread();
    if (thread != nullptr && thread->wakeFd >= 0) {
        const uint64_t one = 1;
        while (write(thread->wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

// Takes over the queue reference the caller retained, and releases it itself when there is no
// event thread or no memory.
void addTimer(dispatch_time_t deadline, dispatch_queue_t queue, dispatch_function_t work,
              void* context) {
    EventThread* thread = eventThread();
    auto* timer = static_cast<Timer*>(malloc(sizeof(Timer)));
    if (thread == nullptr || timer == nullptr) {
        free(timer);
        dispatch_release(queue);
        return;
    }
    *timer = {deadline, queue, work, context, nullptr};
    {
        MutexLocker locker(thread->lock);
        Timer** link = &thread->timers;
        // Inserting after equal deadlines keeps timers that share a deadline in the order they
        // were submitted.
        while (*link != nullptr && (*link)->deadline <= deadline) {
            link = &(*link)->next;
        }
        timer->next = *link;
        *link = timer;
    }
    wakeEventThread();
}

// Takes over the reference dispatch_resume retained. New watches go at the head, and each watch is
// checked on every pass whatever its position.
void addWatch(dispatch_source_t source) {
    EventThread* thread = eventThread();
    if (thread == nullptr) {
        dispatch_release(source);
        return;
    }
    {
        MutexLocker locker(thread->lock);
        source->nextWatch = thread->watches;
        thread->watches = source;
    }
    wakeEventThread();
}

} // namespace quillmere::dispatch
