#include "Platform/CoreFoundation/CFRunLoop.h"
#include "Platform/Runtime/Allocation.h"
#include "Platform/Runtime/Mutex.h"

struct __CFRunLoop {
    quillmere::Mutex lock;
    quillmere::Condition wake;
    bool stopRequested = false;
};

namespace {

using namespace quillmere;

// Each thread's loop lives as long as the process: another thread may still hold it to stop it.
// A pthread key rather than thread_local keeps the library free of the dynamic loader's TLS calls.
pthread_key_t loopKey;
pthread_once_t loopKeyOnce = PTHREAD_ONCE_INIT;

void createLoopKey() {
    pthread_key_create(&loopKey, nullptr);
}

} // namespace

CFRunLoopRef CFRunLoopGetCurrent(void) {
    pthread_once(&loopKeyOnce, createLoopKey);
    auto* loop = static_cast<__CFRunLoop*>(pthread_getspecific(loopKey));
    if (loop == nullptr) {
        loop = createObject<__CFRunLoop>();
        pthread_setspecific(loopKey, loop);
    }
    return loop;
}

void CFRunLoopRun(void) {
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    if (loop == nullptr) {
        return;
    }
    MutexLocker locker(loop->lock);
    while (!loop->stopRequested) {
        loop->wake.wait(loop->lock);
    }
    loop->stopRequested = false;
}

void CFRunLoopStop(CFRunLoopRef loop) {
    if (loop == nullptr) {
        return;
    }
    MutexLocker locker(loop->lock);
    loop->stopRequested = true;
    loop->wake.broadcast();
}
