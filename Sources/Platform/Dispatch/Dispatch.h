#pragma once

// Our dispatch subset: serial and global queues, delayed work, counting semaphores with timeouts
// and a process-exit watch. Work is a function with a context pointer (the `_f` call shapes);
// objects are reference counted with dispatch_retain and dispatch_release.
#include <stdint.h>
#include <sys/types.h>

#if defined(__cplusplus)
extern "C" {
#endif

#define DISPATCH_EXPORT __attribute__((visibility("default")))

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_semaphore_s* dispatch_semaphore_t;
typedef struct dispatch_source_s* dispatch_source_t;
// Any of the three object kinds above.
typedef void* dispatch_object_t;
typedef const struct dispatch_queue_attr_s* dispatch_queue_attr_t;
typedef const struct dispatch_source_type_s* dispatch_source_type_t;
typedef void (*dispatch_function_t)(void* context);

// Nanoseconds on the monotonic clock.
typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
#define NSEC_PER_SEC 1000000000ull
#define NSEC_PER_MSEC 1000000ull
#define NSEC_PER_USEC 1000ull

#define DISPATCH_QUEUE_SERIAL ((dispatch_queue_attr_t)0)

// Quality-of-service classes name the global queues; all of them share one pool of threads.
#define QOS_CLASS_USER_INTERACTIVE 0x21
#define QOS_CLASS_USER_INITIATED 0x19
#define QOS_CLASS_DEFAULT 0x15
#define QOS_CLASS_UTILITY 0x11
#define QOS_CLASS_BACKGROUND 0x09
#define DISPATCH_QUEUE_PRIORITY_DEFAULT 0

DISPATCH_EXPORT extern const struct dispatch_source_type_s _dispatch_source_type_proc;
// A process source: `handle` is the process id, `mask` must hold DISPATCH_PROC_EXIT.
#define DISPATCH_SOURCE_TYPE_PROC (&_dispatch_source_type_proc)
#define DISPATCH_PROC_EXIT 0x80000000ul

DISPATCH_EXPORT dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

// The concurrent global queue of a quality-of-service class (any other value gives the default
// one). Global queues live for the whole process; retaining or releasing them does nothing.
DISPATCH_EXPORT dispatch_queue_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);
// A serial queue: its work runs one item at a time, in the order it was queued.
DISPATCH_EXPORT dispatch_queue_t dispatch_queue_create(const char* label,
                                                       dispatch_queue_attr_t attributes);
DISPATCH_EXPORT const char* dispatch_queue_get_label(dispatch_queue_t queue);
DISPATCH_EXPORT void dispatch_async_f(dispatch_queue_t queue, void* context,
                                      dispatch_function_t work);
// Runs `work` on the queue and waits for it. Must not be called from the same serial queue.
DISPATCH_EXPORT void dispatch_sync_f(dispatch_queue_t queue, void* context,
                                     dispatch_function_t work);
DISPATCH_EXPORT void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context,
                                      dispatch_function_t work);

// Null for a negative start value.
DISPATCH_EXPORT dispatch_semaphore_t dispatch_semaphore_create(intptr_t value);
// 0 when the semaphore was taken, non-zero when the timeout passed first.
DISPATCH_EXPORT intptr_t dispatch_semaphore_wait(dispatch_semaphore_t semaphore,
                                                 dispatch_time_t timeout);
// Non-zero when a waiting thread was woken.
DISPATCH_EXPORT intptr_t dispatch_semaphore_signal(dispatch_semaphore_t semaphore);

// A new, suspended source; null when the type or mask is not supported or the process does not
// exist. A null queue means the default global queue.
DISPATCH_EXPORT dispatch_source_t dispatch_source_create(dispatch_source_type_t type,
                                                         uintptr_t handle, uintptr_t mask,
                                                         dispatch_queue_t queue);
// The handler runs on the source's queue with the source's context (dispatch_set_context).
DISPATCH_EXPORT void dispatch_source_set_event_handler_f(dispatch_source_t source,
                                                         dispatch_function_t handler);
// After this the handler is not called again; a call already running completes.
DISPATCH_EXPORT void dispatch_source_cancel(dispatch_source_t source);
DISPATCH_EXPORT intptr_t dispatch_source_testcancel(dispatch_source_t source);

// Starts a suspended source; further calls do nothing.
DISPATCH_EXPORT void dispatch_resume(dispatch_object_t object);
DISPATCH_EXPORT void dispatch_set_context(dispatch_object_t object, void* context);
DISPATCH_EXPORT void* dispatch_get_context(dispatch_object_t object);
DISPATCH_EXPORT void dispatch_retain(dispatch_object_t object);
DISPATCH_EXPORT void dispatch_release(dispatch_object_t object);

#if defined(__cplusplus)
}
#endif
