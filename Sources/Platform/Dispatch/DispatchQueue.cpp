/*
 * Implements queues on top of the shared worker pool. Concurrent queues, which include the five
 * immortal global ones, hand each piece of work straight to the pool. A serial queue keeps its own
 * linked list of jobs under its mutex and submits at most one drain to the pool at a time; that
 * drain runs the jobs in order. Synchronous calls on a serial queue enqueue a wrapper and block on
 * a condition until it has run. Delayed work goes to the event thread together with a retained
 * queue.
 */
#include "Platform/Dispatch/DispatchObject.h"
#include "Platform/Runtime/Allocation.h"

#include <stdlib.h>
#include <string.h>

namespace {

using namespace quillmere;
using namespace quillmere::dispatch;

// Reached only for queues from dispatch_queue_create, whose memory was calloc'd and whose label
// was strdup'd. The destructor is called explicitly because the object was built with placement
// new.
void disposeQueue(Header* object) {
    auto* queue = reinterpret_cast<dispatch_queue_s*>(object);
    free(queue->label);
    queue->~dispatch_queue_s();
    free(queue);
}

// The global queues are immortal and statically initialised: usable from any thread at any time.
#define GLOBAL_QUEUE(label)                                                                        \
    {                                                                                              \
        {Kind::queue, immortal, nullptr, nullptr}, true, const_cast<char*>(label), {}, nullptr,    \
            nullptr, false                                                                         \
    }

// Indexed by dispatch_get_global_queue: 0 is user-interactive, 2 is the default and 4 is
// background.
dispatch_queue_s globalQueues[] = {
    GLOBAL_QUEUE("quillmere.global.user-interactive"),
    GLOBAL_QUEUE("quillmere.global.user-initiated"),
    GLOBAL_QUEUE("quillmere.global.default"),
    GLOBAL_QUEUE("quillmere.global.utility"),
    GLOBAL_QUEUE("quillmere.global.background"),
};

// Runs a serial queue's work in order until it is empty. Only one drain of a queue exists at a
// time; it holds a reference to the queue.
void drainQueue(void* context) {
    auto* queue = static_cast<dispatch_queue_s*>(context);
    for (;;) {
        Job* job;
        {
            MutexLocker locker(queue->lock);
            job = queue->head;
            if (job == nullptr) {
                // Clearing the flag under the same lock that enqueuers take means a job added
                // after this point starts a fresh drain instead of being stranded.
                queue->draining = false;
                break;
            }
            queue->head = job->next;
            if (queue->head == nullptr) {
                queue->tail = nullptr;
            }
        }
        // The job runs outside the lock, so it can enqueue more work onto this same queue without
        // deadlocking.
        job->work(job->context);
        free(job);
    }
    // Drops the reference that dispatch_async_f took when it started this drain.
    dispatch_release(queue);
}

struct SyncCall {
    dispatch_function_t work;
    void* context;
    Mutex lock;
    Condition finished;
    bool done = false;
};

// done is set under the call's lock, the same lock dispatch_sync_f holds while it tests done, so
// the signal cannot fall between that test and the wait.
void runSyncCall(void* context) {
    auto* call = static_cast<SyncCall*>(context);
    call->work(call->context);
    MutexLocker locker(call->lock);
    call->done = true;
    call->finished.signal();
}

} // namespace

// Unknown identifiers, QOS_CLASS_DEFAULT among them, fall back to the default queue. The flags
// argument is ignored.
dispatch_queue_t dispatch_get_global_queue(intptr_t identifier, uintptr_t) {
    switch (identifier) {
    case QOS_CLASS_USER_INTERACTIVE:
        return &globalQueues[0];
    case QOS_CLASS_USER_INITIATED:
        return &globalQueues[1];
    case QOS_CLASS_UTILITY:
        return &globalQueues[3];
    case QOS_CLASS_BACKGROUND:
        return &globalQueues[4];
    default:
        return &globalQueues[2];
    }
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t) {
    // calloc zeroes the list pointers, flags and context. The attribute argument is never read,
    // and concurrent is never set here, so every created queue is serial.
    void* memory = calloc(1, sizeof(dispatch_queue_s));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* queue = new (memory) dispatch_queue_s();
    queue->header.kind = Kind::queue;
    queue->header.references.store(1, std::memory_order_relaxed);
    queue->header.dispose = disposeQueue;
    queue->label = strdup(label != nullptr ? label : "");
    return queue;
}

const char* dispatch_queue_get_label(dispatch_queue_t queue) {
    return queue == nullptr || queue->label == nullptr ? "" : queue->label;
}

void dispatch_async_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
    if (queue == nullptr || work == nullptr) {
        return;
    }
    // Concurrent queues promise no order, so the work goes to the pool as its own job.
    if (queue->concurrent) {
        submitToPool(work, context);
        return;
    }
    Job* job = makeJob(work, context);
    if (job == nullptr) {
        return;
    }
    bool startDrain = false;
    {
        MutexLocker locker(queue->lock);
        if (queue->tail != nullptr) {
            queue->tail->next = job;
        } else {
            queue->head = job;
        }
        queue->tail = job;
        // Only the caller that finds no drain pending starts one, which keeps at most one drain
        // per serial queue in flight.
        if (!queue->draining) {
            queue->draining = true;
            startDrain = true;
        }
    }
    if (startDrain) {
        // The drain's reference is taken before submission, so the queue cannot be disposed while
        // the drain waits in the pool.
        dispatch_retain(queue);
        if (!submitToPool(drainQueue, queue)) {
            MutexLocker locker(queue->lock);
            // When the pool refuses the drain, the job stays in the list and the next
            // dispatch_async_f on this queue starts another drain.
            queue->draining = false;
            dispatch_release(queue);
        }
    }
}

void dispatch_sync_f(dispatch_queue_t queue, void* context, dispatch_function_t work) {
    if (queue == nullptr || work == nullptr) {
        return;
    }
    if (queue->concurrent) {
        // On a concurrent queue the work simply runs inline on the caller's thread.
        work(context);
        return;
    }
    // The call record lives in this stack frame. The wait below keeps the frame alive until
    // runSyncCall has set done.
    SyncCall call;
    call.work = work;
    call.context = context;
    dispatch_async_f(queue, &call, runSyncCall);
    MutexLocker locker(call.lock);
    while (!call.done) {
        call.finished.wait(call.lock);
    }
}

void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context,
                      dispatch_function_t work) {
    if (queue == nullptr || work == nullptr || when == DISPATCH_TIME_FOREVER) {
        return;
    }
    // A deadline already in the past is dispatched at once, while DISPATCH_TIME_NOW still goes
    // through the timer list.
    if (when != DISPATCH_TIME_NOW && when <= now()) {
        dispatch_async_f(queue, context, work);
        return;
    }
    // The timer owns this reference. The event thread releases it after dispatching, and addTimer
    // releases it when the timer cannot be stored.
    dispatch_retain(queue);
    addTimer(when == DISPATCH_TIME_NOW ? now() : when, queue, work, context);
}
