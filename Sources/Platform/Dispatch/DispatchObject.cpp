/*
 * Implements the calls that every dispatch object shares: time arithmetic on the monotonic
 * nanosecond clock, the context pointer, reference counting and resuming a source. Queues,
 * semaphores and sources all begin with a Header, so each of these functions casts any object to
 * it. dispatch_release calls the object's dispose hook when the count drops from one to zero.
 * Objects with a negative count are never counted or disposed. Resuming a process source hands one
 * extra reference to the event thread through addWatch, which then owns it.
 */
#include "Platform/Dispatch/DispatchObject.h"

#include <stdlib.h>

namespace quillmere::dispatch {

uint64_t now() {
    return monotonicNanoseconds();
}

// Returns an unlinked node allocated with malloc, or null when no memory is left. Whoever runs the
// job frees it with free afterwards.
Job* makeJob(dispatch_function_t work, void* context) {
    auto* job = static_cast<Job*>(malloc(sizeof(Job)));
    if (job != nullptr) {
        job->work = work;
        job->context = context;
        job->next = nullptr;
    }
    return job;
}

} // namespace quillmere::dispatch

using quillmere::dispatch::Header;

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
    // FOREVER stays FOREVER whatever the delta, so an infinite deadline is never shifted into a
    // finite one.
    if (when == DISPATCH_TIME_FOREVER) {
        return DISPATCH_TIME_FOREVER;
    }
    const uint64_t base = when == DISPATCH_TIME_NOW ? quillmere::dispatch::now() : when;
    if (delta >= 0) {
        const uint64_t step = static_cast<uint64_t>(delta);
        // Saturates just below DISPATCH_TIME_FOREVER, so a large positive delta neither wraps nor
        // turns into the forever sentinel. For example, base = FOREVER - 5 and delta 10 gives
        // FOREVER - 1.
        return base > DISPATCH_TIME_FOREVER - 1 - step ? DISPATCH_TIME_FOREVER - 1 : base + step;
    }
    // Negating as -(delta + 1) + 1 avoids overflow for INT64_MIN; delta -3 gives back 3. A result
    // that would reach zero or wrap below it becomes 1 instead, e.g. base 5 with back 5 returns 1.
    const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;
    return back >= base ? 1 : base - back;
}

void dispatch_set_context(dispatch_object_t object, void* context) {
    if (object != nullptr) {
        static_cast<Header*>(object)->context = context;
    }
}

void* dispatch_get_context(dispatch_object_t object) {
    return object == nullptr ? nullptr : static_cast<Header*>(object)->context;
}

void dispatch_retain(dispatch_object_t object) {
    if (object == nullptr) {
        return;
    }
    auto* header = static_cast<Header*>(object);
    // Immortal objects keep their negative count untouched, so they never approach zero.
    if (header->references.load(std::memory_order_relaxed) >= 0) {
        header->references.fetch_add(1, std::memory_order_relaxed);
    }
}

void dispatch_release(dispatch_object_t object) {
    if (object == nullptr) {
        return;
    }
    auto* header = static_cast<Header*>(object);
    if (header->references.load(std::memory_order_relaxed) < 0) {
        return;
    }
    // acq_rel ensures that the thread taking the count from 1 to 0 sees every other holder's
    // writes before dispose frees the object.
    if (header->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        header->dispose(header);
    }
}

void dispatch_resume(dispatch_object_t object) {
    if (object == nullptr) {
        return;
    }
    auto* header = static_cast<Header*>(object);
    // Only sources have anything to resume; queues and semaphores ignore the call.
    if (header->kind != quillmere::dispatch::Kind::source) {
        return;
    }
    auto* source = static_cast<dispatch_source_t>(object);
    // The exchange lets only the first resume register the watch, so repeated or concurrent
    // resumes cannot add the source to the list twice.
    if (!source->resumed.exchange(true)) {
        dispatch_retain(source); // the event thread's reference
        quillmere::dispatch::addWatch(source);
    }
}
