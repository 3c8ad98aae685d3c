/*
 * Tests three schedulers: FakeScheduler, which runs due work only when advance moves its
 * ManualClock; QtScheduler, whose work runs from the Qt event loop; and SerialQueue, which runs
 * jobs one at a time on a thread of its own. The Qt tests spin the event loop through waitFor,
 * since QtScheduler work never runs inside the scheduling call. The SerialQueue tests use an empty
 * sync job as a barrier: jobs run in order, so its return means every job queued before it has
 * finished.
 */
#include "FakeScheduler.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SerialQueue.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quillmere;
using quillmere::test::FakeScheduler;
using quillmere::test::ManualClock;

namespace {

// Spins the event loop until `done` or the deadline.
bool waitFor(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Checks once more after the deadline, so a condition met in the last pass still counts.
    return done();
}

} // namespace

TEST(FakeScheduler, RunsDueWorkInOrderAndRepeats) {
    // With the clock at 100, the jobs fall due as one at 101, tick at 101.5 and 103, two at 102,
    // and the cancelled one at 100.5. Advancing by 3 reaches 103, so work due exactly at the end
    // still runs.
    ManualClock clock(100);
    FakeScheduler scheduler(clock);
    std::vector<std::string> log;
    scheduler.after(2, [&] { log.push_back("two@" + std::to_string(clock.now())); });
    scheduler.after(1, [&] { log.push_back("one"); });
    auto ticker = scheduler.every(1.5, 0.3, [&] { log.push_back("tick"); });
    auto cancelled = scheduler.after(0.5, [&] { log.push_back("never"); });
    cancelled.cancel();

    scheduler.advance(3.0);
    EXPECT_EQ(log, (std::vector<std::string>{"one", "tick", "two@102.000000", "tick"}));
    EXPECT_EQ(clock.now(), 103);
    EXPECT_DOUBLE_EQ(scheduler.lastTolerance(), 0.3);
    EXPECT_TRUE(ticker.isActive());
    ticker.cancel();
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(FakeScheduler, WorkMayScheduleMoreWork) {
    ManualClock clock;
    FakeScheduler scheduler(clock);
    int runs = 0;
    std::function<void()> again = [&] {
        // Each run schedules the next one a second on until the third, so runs at 1, 2 and 3 all
        // fall within the one advance of 10.
        if (++runs < 3) {
            scheduler.after(1, again);
        }
    };
    scheduler.after(1, again);
    scheduler.advance(10);
    EXPECT_EQ(runs, 3);
}

TEST(QtScheduler, RunsOnceAndCancels) {
    QtScheduler scheduler;
    int once = 0;
    int cancelled = 0;
    auto task = scheduler.after(0.01, [&] { ++once; });
    auto dropped = scheduler.after(0.01, [&] { ++cancelled; });
    dropped.cancel();
    // Work runs even when its handle is not kept.
    int unkept = 0;
    scheduler.after(0, [&] { ++unkept; });
    EXPECT_EQ(unkept, 0); // never inside the call
    EXPECT_TRUE(waitFor([&] { return once == 1 && unkept == 1; }));
    EXPECT_FALSE(task.isActive());
    // One more pass gives the dropped job, due at the same time as task, a chance to run had
    // cancel not held.
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled, 0);
}

TEST(QtScheduler, RepeatsUntilCancelled) {
    QtScheduler scheduler;
    int ticks = 0;
    // Declared before every is called, so the job can capture it by reference and cancel its own
    // repetition.
    ScheduledTask task;
    task = scheduler.every(0.005, 0.001, [&] {
        if (++ticks == 3) {
            task.cancel();
        }
    });
    EXPECT_TRUE(waitFor([&] { return ticks >= 3; }));
    // Another 50 ms, room for about ten more 5 ms ticks, shows that none came after the cancel.
    waitFor([] { return false; }, 50);
    EXPECT_EQ(ticks, 3);
}

TEST(SerialQueue, RunsJobsInOrderOffTheMainThread) {
    SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    const auto mainId = std::this_thread::get_id();
    queue.asyncAfter(0.05, [&] { order.push_back(99); });
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            offMain = offMain && std::this_thread::get_id() != mainId;
            order.push_back(i);
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_TRUE(offMain);
    // 80 ms outlasts the 50 ms delay, and the sync after it waits out the delayed job.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    queue.sync([] {});
    EXPECT_EQ(order.back(), 99);
}

// A queue holds no thread until its first job, queued now or for later; a queue that never
// gets one ends without one.
// Threads are counted by the queues' names: other threads of the process (Qt's, an earlier
// test's that is still ending) come and go meanwhile.
TEST(SerialQueue, AThreadStartsWithTheFirstJob) {
    const auto threadsNamed = [](const QByteArray& name) {
        int count = 0;
        // Each entry under /proc/self/task is a thread of this Linux process, and its comm file
        // holds that thread's name.
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
                ++count;
            }
        }
        return count;
    };
    {
        SerialQueue idle("test.idle");
        SerialQueue later("test.later");
        EXPECT_FALSE(idle.isCurrent());
        EXPECT_EQ(threadsNamed("test.later"), 0);
        later.asyncAfter(60, [] {});
        std::atomic<bool> current{false};
        later.sync([&] { current = later.isCurrent(); });
        EXPECT_TRUE(current);
        EXPECT_FALSE(later.isCurrent());
        EXPECT_EQ(threadsNamed("test.idle"), 0);
        EXPECT_EQ(threadsNamed("test.later"), 1);
    }
    // Leaving the scope destroyed both queues, and the thread of later ended with its queue.
    EXPECT_EQ(threadsNamed("test.later"), 0);
}

TEST(SerialQueue, SyncFromTheQueueItselfDoesNotDeadlock) {
    SerialQueue queue("test.reentrant");
    bool inner = false;
    // The inner sync is called on the queue's own thread while the outer job occupies it, so it
    // cannot wait for that thread to come free.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(SerialQueue, HopsResultsToTheMainThreadUnlessTheContextIsGone) {
    SerialQueue queue("test.hop");
    QObject context;
    auto* doomed = new QObject;
    std::thread::id ranOn;
    bool doomedRan = false;
    queue.async([&] {
        SerialQueue::toMain(&context, [&] { ranOn = std::this_thread::get_id(); });
        SerialQueue::toMain(doomed, [&] { doomedRan = true; });
    });
    // Both toMain calls are made before doomed is deleted, so the deletion falls between posting
    // its job and running it.
    queue.sync([] {});
    delete doomed;
    EXPECT_TRUE(waitFor([&] { return ranOn != std::thread::id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    QCoreApplication::processEvents();
    EXPECT_FALSE(doomedRan);
}

TEST(SerialQueue, DestructionRunsQueuedJobsAndDropsLaterOnes) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test.shutdown");
        queue.asyncAfter(60, [&] { ran += 100; });
        for (int i = 0; i < 5; ++i) {
            queue.async([&] { ++ran; });
        }
    }
    // The five queued jobs ran before destruction finished, and the job due in 60 seconds added
    // nothing.
    EXPECT_EQ(ran, 5);
}
