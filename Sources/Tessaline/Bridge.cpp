/*
 * Turns framework notifications and commands into snapshots of what plays now, each written as one
 * line. Snapshots run one at a time on a serial work queue; notifications and commands fold into
 * debounced requests, while refresh and the watched player's exit queue one at once. Each snapshot
 * asks in turn for the player's process id, the playing state and the info dictionary, waiting a
 * bounded time for each answer, then watches that process for its exit.
 */
#include "Tessaline/Bridge.h"
#include "Platform/Runtime/Allocation.h"

#include <stdio.h>

namespace quillmere {

namespace {

// What the framework answered for one snapshot. It is shared by the snapshot and the three
// answer callbacks and freed by whichever finishes last, because an answer may come after the
// snapshot stopped waiting for it; such an answer still stores its value, and a late dictionary
// still writes its line.
struct SnapshotAnswers {
    SnapshotAnswers(LineWriter& writer) : writer(writer) {}
    ~SnapshotAnswers() {
        dispatch_release(pidArrived);
        dispatch_release(playingArrived);
        dispatch_release(infoArrived);
    }

    // fetch_sub returns the count before it, so only the holder that takes it from 1 to 0 frees
    // the answers.
    void retain() { references.fetch_add(1); }
    void release() {
        if (references.fetch_sub(1) == 1) {
            destroyObject(this);
        }
    }

    LineWriter& writer;
    // The first reference belongs to emit_snapshot; each request to the framework adds one that
    // its callback gives back.
    std::atomic<int> references{1};
    // Stays 0 when no process id came in time; watch_client then watches nothing.
    std::atomic<int32_t> pid{0};
    std::atomic<bool> playing{false};
    dispatch_semaphore_t pidArrived = dispatch_semaphore_create(0);
    dispatch_semaphore_t playingArrived = dispatch_semaphore_create(0);
    dispatch_semaphore_t infoArrived = dispatch_semaphore_create(0);
};

void pidAnswered(void* context, int32_t pid) {
    auto* answers = static_cast<SnapshotAnswers*>(context);
    answers->pid.store(pid);
    // The value is stored before the signal, so the snapshot reads it once its wait ends.
    dispatch_semaphore_signal(answers->pidArrived);
    answers->release();
}

void playingAnswered(void* context, unsigned char playing) {
    auto* answers = static_cast<SnapshotAnswers*>(context);
    answers->playing.store(playing != 0);
    dispatch_semaphore_signal(answers->playingArrived);
    answers->release();
}

void infoAnswered(void* context, CFDictionaryRef info) {
    auto* answers = static_cast<SnapshotAnswers*>(context);
    // Uses the process id and playing state stored by now; an answer later than this leaves the
    // line with the defaults.
    answers->writer.write_snapshot(info, answers->pid.load(), answers->playing.load());
    dispatch_semaphore_signal(answers->infoArrived);
    answers->release();
}

} // namespace

Bridge::Bridge(const NowPlayingFramework& framework, LineWriter& writer)
    : framework_(framework), writer_(writer) {}

void Bridge::start() {
    work_queue = dispatch_queue_create("com.orvak.notch.mediaremote", DISPATCH_QUEUE_SERIAL);
    // Answers come on a global queue, not the work queue, which is blocked waiting for them while
    // a snapshot runs.
    callback_queue = dispatch_get_global_queue(QOS_CLASS_UTILITY, 0);

    if (framework_.mr_register != nullptr) {
        framework_.mr_register(callback_queue);
    }
    const char* names[] = {MR_INFO_DID_CHANGE, MR_IS_PLAYING_DID_CHANGE, MR_APPLICATION_DID_CHANGE};
    for (const char* symbol : names) {
        CFStringRef name = framework_.notificationName(symbol);
        if (name == nullptr) {
            fprintf(stderr, "нет уведомления %s\n", symbol);
            continue;
        }
        CFNotificationCenterAddObserver(CFNotificationCenterGetLocalCenter(), this,
                                        notification_received, name, nullptr,
                                        CFNotificationSuspensionBehaviorDeliverImmediately);
    }

    writer_.write_ready();
    dispatch_sync_f(work_queue, this, snapshotJob);
}

void Bridge::notification_received(CFNotificationCenterRef, void* observer, CFNotificationName,
                                   const void*, CFDictionaryRef) {
    static_cast<Bridge*>(observer)->schedule_snapshot();
}

void Bridge::snapshotJob(void* bridge) {
    static_cast<Bridge*>(bridge)->emit_snapshot();
}

void Bridge::debouncedSnapshotJob(void* context) {
    auto* bridge = static_cast<Bridge*>(context);
    // Requests from here on fall after this snapshot began, so they schedule a new one.
    bridge->pending.store(0, std::memory_order_relaxed);
    bridge->emit_snapshot();
}

void Bridge::schedule_snapshot() {
    // fetch_add returns the count before it: of three requests within 80 ms only the first sees 0
    // and schedules a job, the others fold into it.
    if (pending.fetch_add(1) <= 0) {
        dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(debounce)),
                         work_queue, this, debouncedSnapshotJob);
    }
}

void Bridge::refresh() {
    dispatch_async_f(work_queue, this, snapshotJob);
}

void Bridge::emit_snapshot() {
    if (framework_.mr_get_info == nullptr) {
        return;
    }
    auto* answers = createObject<SnapshotAnswers>(writer_);
    // Freed directly when any semaphore failed: no callback holds a reference yet.
    if (answers == nullptr || answers->pidArrived == nullptr ||
        answers->playingArrived == nullptr || answers->infoArrived == nullptr) {
        destroyObject(answers);
        return;
    }

    if (framework_.mr_get_pid != nullptr) {
        // Retained before the call because the callback releases its reference whenever it runs,
        // even after the wait below timed out.
        answers->retain();
        framework_.mr_get_pid(callback_queue, answers, pidAnswered);
        dispatch_semaphore_wait(answers->pidArrived,
                                dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(pidWait)));
    }
    watch_client(answers->pid.load());

    if (framework_.mr_is_playing != nullptr) {
        answers->retain();
        framework_.mr_is_playing(callback_queue, answers, playingAnswered);
        dispatch_semaphore_wait(
            answers->playingArrived,
            dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(playingWait)));
    }

    answers->retain();
    framework_.mr_get_info(callback_queue, answers, infoAnswered);
    dispatch_semaphore_wait(answers->infoArrived,
                            dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(infoWait)));
    // Gives back the snapshot's own reference; the answers outlive it while a late callback still
    // holds one.
    answers->release();
}

void Bridge::watch_client(int32_t pid) {
    // The same process as last time keeps its existing watch.
    if (pid == watched_pid) {
        return;
    }
    if (death_source != nullptr) {
        dispatch_source_cancel(death_source);
        dispatch_release(death_source);
        death_source = nullptr;
    }
    watched_pid = pid;
    if (pid <= 0) {
        return;
    }
    // The exit source targets the work queue, so its snapshot runs in order with the others and
    // only that queue touches death_source.
    death_source = dispatch_source_create(DISPATCH_SOURCE_TYPE_PROC, static_cast<uintptr_t>(pid),
                                          DISPATCH_PROC_EXIT, work_queue);
    if (death_source == nullptr) {
        // Try again at the next snapshot.
        watched_pid = 0;
        return;
    }
    // The player is gone: say at once what plays now, without the debounce.
    dispatch_set_context(death_source, this);
    dispatch_source_set_event_handler_f(death_source, snapshotJob);
    dispatch_resume(death_source);
}

} // namespace quillmere
