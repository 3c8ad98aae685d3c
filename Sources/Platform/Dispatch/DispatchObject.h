#pragma once

// The layout shared by every dispatch object of our subset, and the internal calls between its
// parts. Not installed for users of the subset: they see only Dispatch.h.
#include "Platform/Dispatch/Dispatch.h"
#include "Platform/Runtime/Mutex.h"

#include <atomic>

namespace quillmere::dispatch {

enum class Kind : uint32_t { queue = 1, semaphore = 2, source = 3 };

// Below zero: an object that lives for the whole process (the global queues).
constexpr long immortal = -1;

struct Header {
    Kind kind;
    std::atomic<long> references;
    void* context;
    void (*dispose)(Header* object); // frees what the object owns, then the object
};

struct Job {
    dispatch_function_t work;
    void* context;
    Job* next;
};

Job* makeJob(dispatch_function_t work, void* context);

// Runs `work(context)` on a thread of the shared pool; false only when no memory was left.
bool submitToPool(dispatch_function_t work, void* context);

// The thread that waits for delayed work and watched processes.
void addTimer(dispatch_time_t deadline, dispatch_queue_t queue, dispatch_function_t work,
              void* context);
void addWatch(dispatch_source_t source);
void wakeEventThread();

uint64_t now();

} // namespace quillmere::dispatch

struct dispatch_queue_s {
    quillmere::dispatch::Header header;
    bool concurrent;
    char* label;
    quillmere::Mutex lock;
    quillmere::dispatch::Job* head;
    quillmere::dispatch::Job* tail;
    bool draining; // a drain of this serial queue is queued on, or running in, the pool
};

struct dispatch_source_s {
    quillmere::dispatch::Header header;
    dispatch_queue_t target;
    pid_t pid;
    int pidfd; // -1: the process is checked by polling
    dispatch_function_t handler;
    std::atomic<bool> cancelled;
    std::atomic<bool> resumed;
    dispatch_source_s* nextWatch; // these two belong to the event thread
    bool exited;
};
