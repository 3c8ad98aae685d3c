#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmere {

// One worker thread that runs jobs one at a time in the order they were queued: the counterpart
// of a serial dispatch queue. Results go back to the main thread with `toMain`. The thread starts
// with the first job: many queues wait for work that a session may never bring, and an idle
// thread still holds its stack.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Runs the jobs already queued, drops delayed ones that are not due, and joins the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> job);
    // Queues `job` once `seconds` have passed (on the steady clock).
    void asyncAfter(double seconds, std::function<void()> job);
    // Runs `job` on the queue and waits for it. Calling it from the queue's own thread runs the
    // job at once instead of deadlocking.
    void sync(const std::function<void()>& job);

    bool isCurrent() const;

    // Runs `work` on the thread of `context` (normally the main thread) through its event loop,
    // unless `context` is destroyed first.
    static void toMain(QObject* context, std::function<void()> work);
    // Runs `work` on the main thread unless the object `guard` watches is gone by then. For a
    // worker whose object may be destroyed meanwhile: the guard is only read on the main thread,
    // where the object dies, so a worker never holds a pointer to an object half destroyed.
    template <class T> static void toMain(QPointer<T> guard, std::function<void()> work) {
        toMainThread([guard = std::move(guard), work = std::move(work)] {
            if (!guard.isNull()) {
                work();
            }
        });
    }

private:
    static void toMainThread(std::function<void()> work);

    using Clock = std::chrono::steady_clock;
    struct Delayed {
        Clock::time_point due;
        std::uint64_t order;
        std::function<void()> job;
    };

    void run();
    bool enqueue(std::function<void()> job);
    // Starts the thread unless it runs; with `mutex_` held.
    void startLocked();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<Delayed> delayed_;
    std::uint64_t nextOrder_ = 0;
    bool stopping_ = false;
    std::thread thread_;
    // The thread's id once it runs, read by `isCurrent` from any thread.
    std::atomic<std::thread::id> threadId_{};
};

} // namespace quillmere
