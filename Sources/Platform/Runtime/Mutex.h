#pragma once

// Thin wrappers over pthread locks for code that must not pull in the C++ runtime library (the
// bridge library and the CoreFoundation and dispatch stand-ins link only against the C library).
#include <pthread.h>
#include <time.h>

namespace quillmere {

// Statically initialised and trivially destroyed, so a global Mutex needs no start-up or exit code.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

class MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLocker() { mutex_.unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& mutex_;
};

// A condition variable on the monotonic clock, so that waits are immune to wall-clock jumps.
class Condition {
public:
    Condition() {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&condition_, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~Condition() { pthread_cond_destroy(&condition_); }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void wait(Mutex& mutex) { pthread_cond_wait(&condition_, mutex.native()); }
    // Waits until the monotonic time `deadlineNs`; false when that time passed first.
    bool waitUntil(Mutex& mutex, unsigned long long deadlineNs) {
        timespec until;
        until.tv_sec = static_cast<time_t>(deadlineNs / 1000000000ull);
        until.tv_nsec = static_cast<long>(deadlineNs % 1000000000ull);
        return pthread_cond_timedwait(&condition_, mutex.native(), &until) == 0;
    }
    void signal() { pthread_cond_signal(&condition_); }
    void broadcast() { pthread_cond_broadcast(&condition_); }

private:
    pthread_cond_t condition_;
};

inline unsigned long long monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
           static_cast<unsigned long long>(now.tv_nsec);
}

} // namespace quillmere
