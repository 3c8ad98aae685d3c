/*
 * Tests LoadMonitor against a FakeLoadSource and a ManualClock, driving it only through start,
 * stop and refresh and reading back its snapshot and CPU history. Each test sets the fake's
 * readings, moves the clock on, and checks the results along with the fake's read counters. The
 * expectations fix a two-second sampling throttle that follows elapsed time rather than the wall
 * clock, a thirty-second disk interval, baselines taken at start, rates measured from the last
 * good reading, and what stop clears and keeps. The fixture swaps systemUptime for a lambda, so
 * uptime is set like any other reading.
 */
#include "FakeLoadSource.h"
#include "ManualClock.h"
#include "NotchCore/System/LoadMonitor.h"
#include "QtPrinters.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::FakeLoadSource;
using quillmere::test::ManualClock;

namespace {

class LoadMonitorTest : public ::testing::Test {
protected:
    LoadMonitorTest() {
        // The lambda reads the field each time it is called, so a test can change uptime mid-run
        // (3600 to 3604 below) and the next sample reports the new value.
        monitor.systemUptime = [this] { return uptime; };
    }

    // One application tick `seconds` after the last.
    void refreshAfter(double seconds) {
        // The clock moves before the refresh, so the throttle inside refresh sees the new elapsed
        // time.
        clock.advance(seconds);
        monitor.refresh();
    }

    // Declaration order matters: clock and source are built before monitor, which takes both in
    // its constructor.
    ManualClock clock{700'000'000};
    std::shared_ptr<FakeLoadSource> source = std::make_shared<FakeLoadSource>();
    LoadMonitor monitor{source, clock};
    double uptime = 3600;
};

} // namespace

TEST_F(LoadMonitorTest, SamplesAtMostEveryTwoSeconds) {
    // refresh before start reads nothing at all, not even the baseline.
    monitor.refresh(); // stopped: nothing
    EXPECT_EQ(source->tickReads, 0);

    monitor.start();
    // start takes one reading at once as the baseline, without adding a history entry.
    EXPECT_EQ(source->tickReads, 1);
    // 1.9 s after the baseline is still inside the two-second window.
    refreshAfter(1.9);
    EXPECT_EQ(source->tickReads, 1);
    EXPECT_TRUE(monitor.history().isEmpty());
    // At 2.0 s in total the window has passed: the source is read again and the first history
    // entry appears.
    refreshAfter(0.1);
    EXPECT_EQ(source->tickReads, 2);
    EXPECT_EQ(monitor.history().size(), 1);
    // Seven half-second ticks span 3.5 s after the sample at 2.0 s, so only the tick at 4.0 s
    // samples; the next due time, 6.0 s, is never reached, leaving two entries.
    for (int i = 0; i < 7; ++i) {
        refreshAfter(0.5); // the open panel's tick
    }
    EXPECT_EQ(monitor.history().size(), 2);
}

// Setting the date back must not stop the sampling.
TEST_F(LoadMonitorTest, ThrottleIgnoresTheWallClock) {
    monitor.start();
    refreshAfter(2);
    // A day back between samples; the following two-second refresh is still expected to sample.
    clock.setNow(clock.now() - 86400);
    refreshAfter(2);
    // A year forward, then two one-second refreshes: only the second completes two seconds of
    // elapsed time, giving the third entry.
    clock.setNow(clock.now() + 86400 * 365);
    refreshAfter(1); // a jump forward does not count as time passed
    refreshAfter(1);
    EXPECT_EQ(monitor.history().size(), 3);
}

// Memory 4 of 16 gives 0.25 and disk 75 used of 75+25 gives 0.75 right at start, while CPU and
// rates need an interval and stay 0.
TEST_F(LoadMonitorTest, FirstSampleMeasuresFromTheStart) {
    source->ticks = LoadSource::Ticks{100, 1000};
    source->bytes = LoadSource::NetworkBytes{1000, 500};
    source->mem = LoadSource::Memory{4, 16};
    source->volume = LoadSource::Disk{75, 25};
    monitor.start();
    const LoadSnapshot started = monitor.snapshot();
    EXPECT_EQ(started.cpu, 0);
    EXPECT_FALSE(started.hasCpu) << "no interval measured yet";
    EXPECT_EQ(started.download, 0);
    EXPECT_EQ(started.memory, 0.25);
    EXPECT_EQ(started.uptime, 3600);
    EXPECT_EQ(started.disk(), 0.75);

    source->ticks = LoadSource::Ticks{150, 1100};
    source->bytes = LoadSource::NetworkBytes{9000, 2500};
    uptime = 3604;
    refreshAfter(4);
    // Busy 150-100=50 over total 1100-1000=100 gives 0.5; received (9000-1000)/4 s = 2000 and sent
    // (2500-500)/4 s = 500.
    EXPECT_EQ(monitor.snapshot().cpu, 0.5);
    EXPECT_TRUE(monitor.snapshot().hasCpu);
    EXPECT_EQ(monitor.snapshot().download, 2000);
    EXPECT_EQ(monitor.snapshot().upload, 500);
    EXPECT_EQ(monitor.snapshot().uptime, 3604);
    EXPECT_EQ(monitor.history(), QList<double>{0.5});
}

// Every case builds its own monitor, first sampling (30,100) to (100,1000) for a share of 70/900
// and then moving to the case's ticks. Shares clamp to 0..1; a busy counter that falls gives 0; a
// total delta of zero or below leaves the previous share in place.
TEST_F(LoadMonitorTest, ProcessorShareFromTickDeltas) {
    const struct {
        LoadSource::Ticks next;    // after a reading of (100, 1000)
        std::optional<double> cpu; // none: the previous share stays
    } cases[] = {
        {{150, 1100}, 0.5},
        {{100, 1100}, 0},            // no busy time
        {{300, 1100}, 1},            // more busy than total time
        {{90, 1100}, 0},             // a counter that went backwards
        {{500, 1000}, std::nullopt}, // no time passed
        {{400, 900}, std::nullopt},  // total went backwards
    };
    for (const auto& c : cases) {
        ManualClock clock2;
        auto fake = std::make_shared<FakeLoadSource>();
        LoadMonitor load(fake, clock2);
        fake->ticks = LoadSource::Ticks{30, 100};
        load.start();
        fake->ticks = LoadSource::Ticks{100, 1000}; // a share of 70/900
        clock2.advance(2);
        load.refresh();
        fake->ticks = c.next;
        clock2.advance(2);
        load.refresh();
        EXPECT_DOUBLE_EQ(load.snapshot().cpu, c.cpu.value_or(70.0 / 900.0))
            << c.next.busy << "/" << c.next.total;
        // Even the cases whose total did not grow still add a history entry.
        EXPECT_EQ(load.history().size(), 2); // every reading adds one entry
    }
}

// With no baseline at start, the first good reading (100,1000) only becomes the baseline: CPU
// stays 0 and a 0 goes into history. Then (200,1200) gives 100/200 = 0.5.
TEST_F(LoadMonitorTest, MissingTicksAtTheStartOnlySetTheBaseline) {
    source->ticks = std::nullopt;
    monitor.start();
    source->ticks = LoadSource::Ticks{100, 1000};
    refreshAfter(2);
    EXPECT_EQ(monitor.snapshot().cpu, 0);
    EXPECT_EQ(monitor.history(), QList<double>{0});
    source->ticks = LoadSource::Ticks{200, 1200};
    refreshAfter(2);
    EXPECT_EQ(monitor.snapshot().cpu, 0.5);

    // A failed reading adds nothing and keeps the baseline.
    source->ticks = std::nullopt;
    refreshAfter(2);
    EXPECT_EQ(monitor.history().size(), 2);
    source->ticks = LoadSource::Ticks{300, 1600};
    refreshAfter(2);
    // Measured from the last good reading (200,1200): 100/400 = 0.25.
    EXPECT_EQ(monitor.snapshot().cpu, 0.25);
}

// Sample i reports ticks (i*i, 100*i) against a default baseline of (0,0). The first share is
// 1/100 and the second (4-1)/(200-100); after historyLength+1 samples the oldest has been dropped,
// so the front is the second.
TEST_F(LoadMonitorTest, HistoryKeepsTheLastForty) {
    monitor.start();
    for (int i = 1; i <= LoadMonitor::historyLength + 1; ++i) {
        source->ticks = LoadSource::Ticks{double(i * i), double(i * 100)};
        refreshAfter(2);
    }
    ASSERT_EQ(monitor.history().size(), LoadMonitor::historyLength);
    EXPECT_DOUBLE_EQ(monitor.history().front(), (4.0 - 1.0) / 100); // the first sample is gone
}

// Received drops from 4e9 to 100, so download is 0 and the lower reading becomes the new baseline;
// sent rises 0 to 200 over 2 s, giving 100.
TEST_F(LoadMonitorTest, NetworkCounterThatFellGivesNoRate) {
    source->bytes = LoadSource::NetworkBytes{4'000'000'000, 0};
    monitor.start();
    source->bytes = LoadSource::NetworkBytes{100, 200};
    refreshAfter(2);
    EXPECT_EQ(monitor.snapshot().download, 0);
    EXPECT_EQ(monitor.snapshot().upload, 100);
    source->bytes = LoadSource::NetworkBytes{4100, 200};
    refreshAfter(2);
    EXPECT_EQ(monitor.snapshot().download, 2000); // measured from 100

    // A failed reading keeps the rates and the baseline.
    source->bytes = std::nullopt;
    refreshAfter(2);
    EXPECT_EQ(monitor.snapshot().download, 2000);
    source->bytes = LoadSource::NetworkBytes{8100, 200};
    refreshAfter(2);
    // The baseline time is kept across the failed reading, so 8100-4100 bytes are spread over the
    // 4 s since the reading of 4100.
    EXPECT_EQ(monitor.snapshot().download, 1000); // 4000 bytes over 4 s
}

// Disk is read at start even when that reading fails, and the next read is due only thirty seconds
// later: 14 refreshes of 2 s make 28 s, and the fifteenth reaches 30 s.
TEST_F(LoadMonitorTest, ReadsTheDiskEveryThirtySeconds) {
    source->volume = std::nullopt;
    monitor.start();
    EXPECT_EQ(source->diskReads, 1);
    source->volume = LoadSource::Disk{10, 40};
    for (int i = 0; i < 14; ++i) {
        refreshAfter(2);
    }
    EXPECT_EQ(source->diskReads, 1); // a failed reading also waits
    EXPECT_EQ(monitor.snapshot().diskUsed, 0u);
    refreshAfter(2);
    EXPECT_EQ(source->diskReads, 2);
    EXPECT_EQ(monitor.snapshot().diskUsed, 10u);
    EXPECT_EQ(monitor.snapshot().diskAvailable, 40u);

    monitor.stop();
    monitor.start();
    // start after stop reads the disk at once instead of waiting out the interval.
    EXPECT_EQ(source->diskReads, 3); // a new visit reads at once
}

// Memory share is used/total, clamped to 0..1, and a total of 0 gives 0; memoryUsed is capped at
// total. Each case does stop and start to force a fresh reading.
TEST_F(LoadMonitorTest, ShareOfMemoryAndDisk) {
    const struct {
        LoadSource::Memory memory;
        double share;
        std::uint64_t used;
    } cases[] = {
        {{8, 32}, 0.25, 8},
        {{0, 0}, 0, 0},
        {{5, 0}, 0, 0}, // used never above total
        {{40, 32}, 1, 32},
    };
    for (const auto& c : cases) {
        source->mem = c.memory;
        monitor.stop();
        // Memory is read at start, so a restart picks up the new fake value without a refresh.
        monitor.start();
        EXPECT_EQ(monitor.snapshot().memory, c.share) << c.memory.used << "/" << c.memory.total;
        EXPECT_EQ(monitor.snapshot().memoryUsed, c.used);
    }
    // As df: used / (used + available), the percent rounded up; the reserve counts for neither.
    const struct {
        std::uint64_t used, available;
        double share;
        int percent;
    } disks[] = {
        {0, 0, 0, 0},
        {0, 40, 0, 0},
        {30, 10, 0.75, 75},
        {302, 698, 0.302, 31},
        {1, 999999, 0.000001, 1},
        {40, 0, 1, 100},
    };
    for (const auto& d : disks) {
        // disk() and diskPercent() depend only on these two fields, so a bare snapshot is enough
        // here.
        const LoadSnapshot s{.diskUsed = d.used, .diskAvailable = d.available};
        EXPECT_DOUBLE_EQ(s.disk(), d.share) << d.used << "/" << d.available;
        EXPECT_EQ(s.diskPercent(), d.percent) << d.used << "/" << d.available;
    }
}

TEST_F(LoadMonitorTest, StopForgetsTheVisit) {
    // The spies count the signals emitted from here on, including those of the starts and stops
    // below.
    QSignalSpy running(&monitor, &LoadMonitor::isRunningChanged);
    QSignalSpy history(&monitor, &LoadMonitor::historyChanged);
    monitor.start();
    // A second start on a running monitor neither reads again nor emits isRunningChanged again.
    monitor.start(); // baselines only once
    EXPECT_EQ(source->tickReads, 1);
    EXPECT_EQ(running.count(), 1);

    source->ticks = LoadSource::Ticks{50, 100};
    source->bytes = LoadSource::NetworkBytes{10'000, 10'000};
    source->mem = LoadSource::Memory{1, 2};
    refreshAfter(2);
    ASSERT_GT(monitor.snapshot().cpu, 0);
    // stop clears the history and the interval figures (CPU, hasCpu, both rates) but keeps memory,
    // which was read at start.
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(monitor.history().isEmpty());
    EXPECT_EQ(monitor.snapshot().cpu, 0);
    EXPECT_FALSE(monitor.snapshot().hasCpu);
    EXPECT_EQ(monitor.snapshot().download, 0);
    EXPECT_EQ(monitor.snapshot().upload, 0);
    EXPECT_EQ(monitor.snapshot().memory, 0.5); // the slow figures stay
    EXPECT_EQ(history.count(), 2);             // one entry, then the clearing

    monitor.stop(); // on a stopped monitor
    // stop on a stopped monitor emits nothing: the two signals are the start and the first stop.
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(history.count(), 2);

    // The next visit measures from its own start.
    monitor.start();
    // The new start's baseline is (50,100), so (60,200) gives 10/100 = 0.1.
    source->ticks = LoadSource::Ticks{60, 200};
    refreshAfter(2);
    EXPECT_EQ(monitor.snapshot().cpu, 0.1);
    EXPECT_EQ(monitor.history().size(), 1);
}
