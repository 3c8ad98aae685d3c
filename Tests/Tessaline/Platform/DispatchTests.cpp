/*
 * Exercises the Dispatch layer through its C interface: serial and global queues, delayed and
 * synchronous work, counting semaphores, and process-exit sources. Each test hands work to a queue
 * as a plain function plus a context pointer. It then blocks on a dispatch semaphore that the work
 * signals, so the test thread learns of completion without polling. Timing checks read the clock
 * through dispatch_time and treat the difference of two readings as nanoseconds. The source tests
 * fork a child that runs sleep, so the test decides exactly when the watched process ends.
 */
#include "Platform/Dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Returns the current dispatch time. Tests subtract two readings and compare the gap with
// multiples of NSEC_PER_MSEC, so they rely on it counting nanoseconds.
uint64_t monotonicNow() {
    return dispatch_time(DISPATCH_TIME_NOW, 0);
}

// Returns a deadline ms milliseconds from now. The cast makes the multiplication 64-bit before it
// is done.
dispatch_time_t inMilliseconds(int ms) {
    return dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(ms) * NSEC_PER_MSEC);
}

// Waits for `count` signals of a semaphore, each within `ms`.
bool waitFor(dispatch_semaphore_t semaphore, int count = 1, int ms = 5000) {
    // Each wait gets a fresh deadline. With count 800 and the default, the whole call may take up
    // to 800 × 5 s, but it fails as soon as any single gap exceeds 5 s.
    for (int i = 0; i < count; ++i) {
        if (dispatch_semaphore_wait(semaphore, inMilliseconds(ms)) != 0) {
            return false;
        }
    }
    return true;
}

// Shared by every item of the serial test. inside counts the items running at this moment, and
// overlapped records whether that count ever exceeded one. seen keeps one list of indices per
// producer, four in all, and done is signalled once per finished item.
struct SerialProbe {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::mutex lock;
    std::vector<std::vector<int>> seen{4};
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
};

struct SerialItem {
    SerialProbe* probe;
    int producer;
    int index;
};

// Runs one queued item. A fetch_add that returns nonzero means another item was already inside,
// which a serial queue must not allow. The item was heap-allocated by its producer and is freed
// here, after its last use.
void serialWork(void* context) {
    auto* item = static_cast<SerialItem*>(context);
    SerialProbe* probe = item->probe;
    if (probe->inside.fetch_add(1) != 0) {
        probe->overlapped = true;
    }
    {
        std::lock_guard<std::mutex> guard(probe->lock);
        probe->seen[item->producer].push_back(item->index);
    }
    probe->inside.fetch_sub(1);
    dispatch_semaphore_signal(probe->done);
    delete item;
}

// Four threads enqueue 200 items each at the same time. Items of different producers may
// interleave in any way. Each producer enqueues its own items in index order, though, so a FIFO
// queue must record every producer's list as 0 to 199.
TEST(DispatchQueue, SerialQueueRunsOneItemAtATimeInQueueOrder) {
    dispatch_queue_t queue = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    EXPECT_STREQ(dispatch_queue_get_label(queue), "test.serial");
    SerialProbe probe;
    constexpr int perProducer = 200;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                dispatch_async_f(queue, new SerialItem{&probe, p, i}, serialWork);
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // Waits for one signal per item: 4 × 200 = 800.
    ASSERT_TRUE(waitFor(probe.done, 4 * perProducer));
    EXPECT_FALSE(probe.overlapped.load());
    for (const auto& order : probe.seen) {
        ASSERT_EQ(order.size(), static_cast<size_t>(perProducer));
        for (int i = 0; i < perProducer; ++i) {
            EXPECT_EQ(order[i], i);
        }
    }
    dispatch_release(queue);
    dispatch_release(probe.done);
}

// Each of the two functions signals its own arrival and then waits for the other's. finished
// counts the functions that met their partner.
struct Rendezvous {
    dispatch_semaphore_t firstArrived = dispatch_semaphore_create(0);
    dispatch_semaphore_t secondArrived = dispatch_semaphore_create(0);
    dispatch_semaphore_t finished = dispatch_semaphore_create(0);
};

// Gets to signal finished only if second runs while first is still waiting.
void first(void* context) {
    auto* r = static_cast<Rendezvous*>(context);
    dispatch_semaphore_signal(r->firstArrived);
    if (dispatch_semaphore_wait(r->secondArrived, inMilliseconds(3000)) == 0) {
        dispatch_semaphore_signal(r->finished);
    }
}

void second(void* context) {
    auto* r = static_cast<Rendezvous*>(context);
    dispatch_semaphore_signal(r->secondArrived);
    if (dispatch_semaphore_wait(r->firstArrived, inMilliseconds(3000)) == 0) {
        dispatch_semaphore_signal(r->finished);
    }
}

TEST(DispatchQueue, GlobalQueueRunsBlockingWorkSideBySide) {
    // Work that waits for other work on the same global queue must not starve it: a snapshot
    // waits on the very queue that delivers the answers it waits for.
    dispatch_queue_t global = dispatch_get_global_queue(QOS_CLASS_UTILITY, 0);
    // If the global queue ran these one at a time, first would time out after 3 s without
    // signalling finished. second would then find firstArrived already signalled and finish, which
    // gives only one of the two signals waitFor needs.
    for (int round = 0; round < 20; ++round) {
        Rendezvous r;
        dispatch_async_f(global, &r, first);
        dispatch_async_f(global, &r, second);
        ASSERT_TRUE(waitFor(r.finished, 2)) << "round " << round;
    }
}

// ranAt is written by the worker before done is signalled. The test reads it only after waiting on
// done.
struct Timed {
    uint64_t ranAt = 0;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
};

void stamp(void* context) {
    auto* timed = static_cast<Timed*>(context);
    timed->ranAt = monotonicNow();
    dispatch_semaphore_signal(timed->done);
}

// late is scheduled first but with the longer delay. Running it second shows the queue orders
// delayed work by deadline, not by submission.
TEST(DispatchQueue, DelayedWorkRunsNoEarlierThanAskedAndInDeadlineOrder) {
    dispatch_queue_t queue = dispatch_queue_create("test.after", DISPATCH_QUEUE_SERIAL);
    Timed late;
    Timed early;
    const uint64_t start = monotonicNow();
    dispatch_after_f(inMilliseconds(120), queue, &late, stamp);
    dispatch_after_f(inMilliseconds(40), queue, &early, stamp);
    ASSERT_TRUE(waitFor(early.done));
    ASSERT_TRUE(waitFor(late.done));
    EXPECT_GE(early.ranAt - start, 40 * NSEC_PER_MSEC);
    EXPECT_GE(late.ranAt - start, 120 * NSEC_PER_MSEC);
    EXPECT_LT(early.ranAt, late.ranAt);
    // The one-second ceiling catches delayed work that fires far too late, not only too early.
    EXPECT_LT(late.ranAt - start, 1000 * NSEC_PER_MSEC);
    dispatch_release(queue);
}

// Pushes the vector's current size, so the stored values record the order in which the calls ran:
// 0, 1, 2.
void append(void* context) {
    static_cast<std::vector<int>*>(context)->push_back(
        static_cast<int>(static_cast<std::vector<int>*>(context)->size()));
}

void slowAppend(void* context) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    append(context);
}

// Each async item sleeps 30 ms first. If dispatch_sync_f ran append without waiting for them,
// append would push 0 ahead of them. Reading order afterwards without a lock relies on the sync
// call returning only after all three ran.
TEST(DispatchQueue, SyncWorkWaitsForEarlierWorkOfTheQueue) {
    dispatch_queue_t queue = dispatch_queue_create("test.sync", DISPATCH_QUEUE_SERIAL);
    std::vector<int> order;
    dispatch_async_f(queue, &order, slowAppend);
    dispatch_async_f(queue, &order, slowAppend);
    dispatch_sync_f(queue, &order, append);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    dispatch_release(queue);
}

TEST(DispatchSemaphore, WaitTimesOutOrTakesASignal) {
    // A negative starting count is refused with null.
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);

    dispatch_semaphore_t semaphore = dispatch_semaphore_create(0);
    const uint64_t start = monotonicNow();
    // A timed wait on a zero count returns nonzero, and not before its deadline.
    EXPECT_NE(dispatch_semaphore_wait(semaphore, inMilliseconds(100)), 0);
    EXPECT_GE(monotonicNow() - start, 100 * NSEC_PER_MSEC);
    // DISPATCH_TIME_NOW makes the wait a poll that fails at once when the count is zero.
    EXPECT_NE(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);

    // A signal given before the wait is kept for it.
    EXPECT_EQ(dispatch_semaphore_signal(semaphore), 0);
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_NOW), 0);

    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        dispatch_semaphore_signal(semaphore);
    });
    EXPECT_EQ(dispatch_semaphore_wait(semaphore, DISPATCH_TIME_FOREVER), 0);
    signaller.join();
    dispatch_release(semaphore);

    // Starting at 2, two immediate waits take both units and the third finds zero.
    dispatch_semaphore_t counted = dispatch_semaphore_create(2);
    EXPECT_EQ(dispatch_semaphore_wait(counted, DISPATCH_TIME_NOW), 0);
    EXPECT_EQ(dispatch_semaphore_wait(counted, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(counted, DISPATCH_TIME_NOW), 0);
    dispatch_release(counted);
}

struct ExitWatch {
    std::atomic<int> calls{0};
    dispatch_semaphore_t fired = dispatch_semaphore_create(0);
};

void exited(void* context) {
    auto* watch = static_cast<ExitWatch*>(context);
    watch->calls.fetch_add(1);
    dispatch_semaphore_signal(watch->fired);
}

// The child execs sleep 30. If exec fails, the child leaves through _exit(127) rather than running
// the parent's test code. The caller gets the child's pid, or -1 if fork failed, which callers
// check with ASSERT_GT.
pid_t startSleeper() {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// SIGKILL ends the child at once. waitpid reaps it, so the pid stops naming any process.
void stopSleeper(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(DispatchSource, ProcessWatchFiresOnceWhenTheProcessEnds) {
    dispatch_queue_t queue = dispatch_queue_create("test.watch", DISPATCH_QUEUE_SERIAL);
    const pid_t pid = startSleeper();
    ASSERT_GT(pid, 0);
    ExitWatch watch;
    dispatch_source_t source = dispatch_source_create(
        DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(pid), DISPATCH_PROC_EXIT, queue);
    ASSERT_NE(source, nullptr);
    dispatch_set_context(source, &watch);
    dispatch_source_set_event_handler_f(source, exited);
    dispatch_resume(source);
    dispatch_resume(source); // a second resume changes nothing

    // The child is still alive, so this 100 ms wait must time out.
    EXPECT_NE(dispatch_semaphore_wait(watch.fired, inMilliseconds(100)), 0);
    const uint64_t killedAt = monotonicNow();
    stopSleeper(pid);
    ASSERT_TRUE(waitFor(watch.fired));
    EXPECT_LT(monotonicNow() - killedAt, 1000 * NSEC_PER_MSEC);
    // The extra 100 ms gives a second, duplicate firing time to show up before calls is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(watch.calls.load(), 1);
    dispatch_source_cancel(source);
    dispatch_release(source);
    dispatch_release(queue);
}

// Created with no target queue. After cancel, testcancel reports nonzero. The process ends only
// after the source is released, and 300 ms of silence shows the handler never ran.
TEST(DispatchSource, CancelledWatchStaysSilent) {
    const pid_t pid = startSleeper();
    ASSERT_GT(pid, 0);
    ExitWatch watch;
    dispatch_source_t source = dispatch_source_create(
        DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(pid), DISPATCH_PROC_EXIT, nullptr);
    ASSERT_NE(source, nullptr);
    dispatch_set_context(source, &watch);
    dispatch_source_set_event_handler_f(source, exited);
    dispatch_resume(source);
    dispatch_source_cancel(source);
    EXPECT_NE(dispatch_source_testcancel(source), 0);
    dispatch_release(source);
    stopSleeper(pid);
    EXPECT_NE(dispatch_semaphore_wait(watch.fired, inMilliseconds(300)), 0);
    EXPECT_EQ(watch.calls.load(), 0);
}

// Creation returns null for a pid that was already reaped, for pid 0, and for an empty event mask
// (0 in place of DISPATCH_PROC_EXIT).
TEST(DispatchSource, NoWatchForAMissingProcessOrAnUnsupportedRequest) {
    const pid_t pid = startSleeper();
    ASSERT_GT(pid, 0);
    stopSleeper(pid); // reaped: the id names no process now
    EXPECT_EQ(dispatch_source_create(DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(pid),
                                     DISPATCH_PROC_EXIT, nullptr),
              nullptr);
    EXPECT_EQ(dispatch_source_create(DISPATCH_SOURCE_TYPE_PROC, 0, DISPATCH_PROC_EXIT, nullptr),
              nullptr);
    EXPECT_EQ(dispatch_source_create(DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(getpid()), 0,
                                     nullptr),
              nullptr);
}

} // namespace
