/*
 * Counting semaphores guarded by a mutex and a condition variable. value counts free units, and
 * waiters counts threads blocked in wait so that signal can report whether it woke one. Wait
 * blocks until a unit is free or its deadline passes. Signal adds a unit and wakes one waiter.
 */
#include "Platform/Dispatch/DispatchObject.h"
#include "Platform/Runtime/Allocation.h"

struct dispatch_semaphore_s {
    quillmere::dispatch::Header header;
    quillmere::Mutex lock;
    quillmere::Condition available;
    long value = 0;
    long waiters = 0;
};

namespace {

using namespace quillmere;
using namespace quillmere::dispatch;

void disposeSemaphore(Header* object) {
    destroyObject(reinterpret_cast<dispatch_semaphore_s*>(object));
}

} // namespace

dispatch_semaphore_t dispatch_semaphore_create(intptr_t value) {
    // A negative initial count is rejected with null.
    if (value < 0) {
        return nullptr;
    }
    auto* semaphore = createObject<dispatch_semaphore_s>();
    if (semaphore == nullptr) {
        return nullptr;
    }
    semaphore->header.kind = Kind::semaphore;
    semaphore->header.references.store(1, std::memory_order_relaxed);
    semaphore->header.context = nullptr;
    semaphore->header.dispose = disposeSemaphore;
    semaphore->value = value;
    return semaphore;
}

intptr_t dispatch_semaphore_wait(dispatch_semaphore_t semaphore, dispatch_time_t timeout) {
    if (semaphore == nullptr) {
        return 1;
    }
    MutexLocker locker(semaphore->lock);
    // When a unit is already free, both loops are skipped. DISPATCH_TIME_FOREVER takes the else
    // branch and waits with no deadline.
    if (semaphore->value <= 0 && timeout != DISPATCH_TIME_FOREVER) {
        const uint64_t deadline = timeout == DISPATCH_TIME_NOW ? now() : timeout;
        ++semaphore->waiters;
        while (semaphore->value <= 0) {
            // A timed-out wait still succeeds if a unit appeared in the meantime; only a timeout
            // with no unit available returns 1.
            if (!semaphore->available.waitUntil(semaphore->lock, deadline) &&
                semaphore->value <= 0) {
                --semaphore->waiters;
                return 1;
            }
        }
        --semaphore->waiters;
    } else {
        ++semaphore->waiters;
        while (semaphore->value <= 0) {
            semaphore->available.wait(semaphore->lock);
        }
        --semaphore->waiters;
    }
    // A unit is taken only after value was seen above zero under the lock, so it never goes
    // negative.
    --semaphore->value;
    return 0;
}

intptr_t dispatch_semaphore_signal(dispatch_semaphore_t semaphore) {
    if (semaphore == nullptr) {
        return 0;
    }
    MutexLocker locker(semaphore->lock);
    ++semaphore->value;
    // Returns 1 when a blocked thread was waiting to be woken, otherwise 0.
    if (semaphore->waiters > 0) {
        semaphore->available.signal();
        return 1;
    }
    return 0;
}
