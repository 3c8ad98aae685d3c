/*
 * Runs jobs one at a time on a worker thread that the first job starts. async and asyncAfter queue
 * under the mutex and wake the worker. The worker moves due timed jobs into the FIFO and runs each
 * one with the lock released. sync waits on a promise unless it is already on the worker. Once
 * stopping_ is set, nothing new is queued.
 */
#include "NotchCore/Support/SerialQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <future>

#include <pthread.h>

namespace quillmere {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {}

void SerialQueue::startLocked() {
    if (thread_.joinable()) {
        return;
    }
    // The thread takes the lock before it runs a job, so its id is known by then.
    thread_ = std::thread([this] { run(); });
    // This is set under mutex_, which the new thread needs before its first job, so isCurrent
    // inside a job already sees it.
    threadId_ = thread_.get_id();
    // Named after the queue (the kernel keeps 15 bytes), so a look at the threads tells them apart.
    pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // A job that destroys its own queue runs on the worker, and a thread cannot join itself,
        // so the thread is detached.
        if (isCurrent()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void SerialQueue::async(std::function<void()> job) {
    enqueue(std::move(job));
}

bool SerialQueue::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        jobs_.push_back(std::move(job));
        startLocked();
    }
    wake_.notify_all();
    return true;
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> job) {
    // NaN, infinity, zero and negative delays go straight to the FIFO.
    if (!std::isfinite(seconds) || seconds <= 0) {
        async(std::move(job));
        return;
    }
    // The delay is capped at 1e7 seconds so the conversion to the clock's integer ticks stays in
    // range.
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 1.0e7)));
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        // order breaks ties between equal due times, so those jobs run in the order they were
        // queued.
        delayed_.push_back({Clock::now() + delay, nextOrder_++, std::move(job)});
        startLocked();
    }
    wake_.notify_all();
}

void SerialQueue::sync(const std::function<void()>& job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference holds because this call waits for the job; on a stopping queue
    // nothing is queued and the job never runs.
    const bool queued = enqueue([&job, &done] {
        job();
        done.set_value();
    });
    // A queued job always runs, even while the queue shuts down, so waiting is safe.
    if (queued) {
        finished.wait();
    }
}

bool SerialQueue::isCurrent() const {
    const std::thread::id running = threadId_.load();
    return running != std::thread::id() && std::this_thread::get_id() == running;
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Move due delayed jobs to the FIFO, earliest first.
        const auto now = Clock::now();
        // Sorted on every pass: due times 5, 3, 3 with orders 0, 1, 2 become 3(1), 3(2), 5(0).
        std::sort(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        auto firstLater = std::find_if(delayed_.begin(), delayed_.end(),
                                       [now](const Delayed& d) { return d.due > now; });
        for (auto it = delayed_.begin(); it != firstLater; ++it) {
            jobs_.push_back(std::move(it->job));
        }
        delayed_.erase(delayed_.begin(), firstLater);

        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            // The lock is released while the job runs, so the job and other threads can queue more
            // without deadlock.
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        // This is reached only with the FIFO empty, so queued jobs all run before the thread ends,
        // while delayed jobs not yet due are dropped.
        if (stopping_) {
            return;
        }
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, delayed_.front().due);
        }
    }
}

void SerialQueue::toMain(QObject* context, std::function<void()> work) {
    if (!context) {
        return;
    }
    // The guard is checked on the context's thread, so a context destroyed before the call runs
    // skips the work.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, work = std::move(work)] {
            if (guard) {
                work();
            }
        },
        Qt::QueuedConnection);
}

void SerialQueue::toMainThread(std::function<void()> work) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
    }
}

} // namespace quillmere
