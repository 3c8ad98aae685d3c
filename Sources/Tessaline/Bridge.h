#pragma once

// The running bridge: its queues, the debounce of snapshot requests, the snapshots themselves and
// the watch on the now-playing application's process. One exists per process; it is never freed,
// because framework answers may still arrive on other threads until the process ends.
#include "Platform/Dispatch/Dispatch.h"
#include "Tessaline/LineWriter.h"
#include "Tessaline/NowPlayingFramework.h"

#include <atomic>

namespace quillmere {

class Bridge {
public:
    // How long a snapshot waits for each answer of the framework.
    static constexpr uint64_t pidWait = 2 * NSEC_PER_SEC;
    static constexpr uint64_t playingWait = 2 * NSEC_PER_SEC;
    static constexpr uint64_t infoWait = 3 * NSEC_PER_SEC;
    // Requests inside this span fold into one snapshot.
    static constexpr uint64_t debounce = 80 * NSEC_PER_MSEC;

    Bridge(const NowPlayingFramework& framework, LineWriter& writer);

    // Queues, notification observers, the ready line and the first snapshot (taken on the work
    // queue while the caller waits, so that only that queue ever touches the exit watch).
    void start();

    // Requests a snapshot 80 ms after the first request of a burst; callable from any thread.
    void schedule_snapshot();
    // Queues one snapshot at once, without the debounce.
    void refresh();

    const NowPlayingFramework& framework() const { return framework_; }

private:
    // Runs on the work queue only.
    void emit_snapshot();
    void watch_client(int32_t pid);

    static void notification_received(CFNotificationCenterRef center, void* observer,
                                      CFNotificationName name, const void* object,
                                      CFDictionaryRef userInfo);
    static void snapshotJob(void* bridge);
    static void debouncedSnapshotJob(void* bridge);

    const NowPlayingFramework& framework_;
    LineWriter& writer_;
    dispatch_queue_t work_queue = nullptr;
    dispatch_queue_t callback_queue = nullptr;
    std::atomic<int32_t> pending{0};
    int32_t watched_pid = 0;
    dispatch_source_t death_source = nullptr;
};

} // namespace quillmere
