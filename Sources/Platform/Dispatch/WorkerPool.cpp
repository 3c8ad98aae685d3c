// The threads behind every queue: a pool that grows while work waits and no thread is idle, and
// whose idle threads end after a while. Work that blocks (a snapshot waiting for answers) therefore
// never keeps other work, such as the answers themselves, from running.
#include "Platform/Dispatch/DispatchObject.h"
#include "Platform/Runtime/Allocation.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

namespace quillmere::dispatch {

namespace {

constexpr int maximumThreads = 64;
constexpr uint64_t idleLifetime = 10 * NSEC_PER_SEC;

struct Pool {
    Mutex lock;
    Condition ready;
    Job* head = nullptr;
    Job* tail = nullptr;
    long queued = 0;
    int threads = 0;
    int idle = 0;
};

Pool* pool = nullptr;
pthread_once_t poolOnce = PTHREAD_ONCE_INIT;

void createPool() {
    pool = createObject<Pool>();
}

void* workerMain(void*) {
    pool->lock.lock();
    for (;;) {
        while (pool->head == nullptr) {
            ++pool->idle;
            const bool woken = pool->ready.waitUntil(pool->lock, now() + idleLifetime);
            --pool->idle;
            if (!woken && pool->head == nullptr) {
                --pool->threads;
                pool->lock.unlock();
                return nullptr;
            }
        }
        Job* job = pool->head;
        pool->head = job->next;
        if (pool->head == nullptr) {
            pool->tail = nullptr;
        }
        --pool->queued;
        pool->lock.unlock();
        job->work(job->context);
        free(job);
        pool->lock.lock();
    }
}

bool startWorker() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, workerMain, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace

bool submitToPool(dispatch_function_t work, void* context) {
    pthread_once(&poolOnce, createPool);
    Job* job = makeJob(work, context);
    if (pool == nullptr || job == nullptr) {
        free(job);
        return false;
    }
    MutexLocker locker(pool->lock);
    if (pool->tail != nullptr) {
        pool->tail->next = job;
    } else {
        pool->head = job;
    }
    pool->tail = job;
    ++pool->queued;
    if (pool->queued > pool->idle && pool->threads < maximumThreads) {
        if (startWorker()) {
            ++pool->threads;
        } else if (pool->threads == 0) {
            fputs("dispatch: не удалось запустить поток для очереди\n", stderr);
        }
    }
    pool->ready.signal();
    return true;
}

} // namespace quillmere::dispatch
