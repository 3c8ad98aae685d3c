/*
 * Keeps a `LoadSnapshot` current from a `LoadSource`. `start` takes baselines for the processor
 * ticks and network bytes and reads the slow figures. Each accepted `refresh` turns counter
 * differences into a busy share and byte rates, appends the share to the history, and rereads
 * memory, uptime and disk, with the disk throttled by `diskInterval`. `stop` drops the baselines,
 * so the next `start` measures afresh.
 */
#include "NotchCore/System/LoadMonitor.h"

#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/SystemLoadSource.h"

#include <algorithm>

namespace quillmere {

double LoadSnapshot::disk() const {
    // Long double holds the sum, which could overflow 64 bits.
    const long double whole = (long double)diskUsed + (long double)diskAvailable;
    return whole > 0 ? double((long double)diskUsed / whole) : 0;
}

int LoadSnapshot::diskPercent() const {
    // The 128-bit sum cannot overflow. Adding `whole - 1` rounds up: 1 byte used of 200 gives (100
    // + 199) / 200 = 1, so 0.5% shows as 1%.
    const unsigned __int128 whole = (unsigned __int128)diskUsed + diskAvailable;
    if (whole == 0) {
        return 0;
    }
    return int(((unsigned __int128)diskUsed * 100 + whole - 1) / whole);
}

LoadMonitor::LoadMonitor(std::shared_ptr<LoadSource> source, Clock& clock, QObject* parent)
    : QObject(parent), systemUptime(&SystemLoadSource::uptime), source_(std::move(source)),
      clock_(clock) {}

LoadMonitor::LoadMonitor(std::shared_ptr<LoadSource> source, QObject* parent)
    : LoadMonitor(std::move(source), SystemClock::shared(), parent) {}

void LoadMonitor::start() {
    // A second `start` while running would reset the baselines, so it returns early.
    if (isRunning_) {
        return;
    }
    setRunning(true);
    lastTicks_ = source_->cpuTicks();
    lastBytes_ = source_->networkBytes();
    lastBytesAt_ = clock_.monotonic();
    lastRefreshAt_ = clock_.monotonic();
    // An emptied `systemUptime` gives 0.
    snapshot_.uptime = systemUptime ? systemUptime() : 0;
    readDisk();
    readMemory();
    emit snapshotChanged();
}

void LoadMonitor::stop() {
    setRunning(false);
    lastTicks_.reset();
    lastBytes_.reset();
    lastBytesAt_.reset();
    lastRefreshAt_.reset();
    diskCheckedAt_.reset();
    if (!history_.isEmpty()) {
        history_.clear();
        emit historyChanged();
    }
    snapshot_.cpu = 0;
    snapshot_.hasCpu = false;
    snapshot_.download = 0;
    snapshot_.upload = 0;
    emit snapshotChanged();
}

void LoadMonitor::refresh() {
    if (!isRunning_) {
        return;
    }
    const double t = clock_.monotonic();
    // Negative differences cannot happen on a monotonic clock; count them as too early anyway.
    if (lastRefreshAt_ && !(t - *lastRefreshAt_ >= minimumInterval)) {
        return;
    }
    lastRefreshAt_ = t;

    if (const auto ticks = source_->cpuTicks()) {
        if (lastTicks_) {
            const double total = ticks->total - lastTicks_->total;
            // When no ticks have passed, the previous share stays.
            if (total > 0) {
                const double busy = ticks->busy - lastTicks_->busy;
                snapshot_.cpu = std::clamp(busy / total, 0.0, 1.0);
                snapshot_.hasCpu = true;
            }
        }
        // After a failed reading the old baseline stays, and the next difference spans the longer
        // time.
        lastTicks_ = ticks;
        // One entry per reading, also when the share could not be renewed.
        remember(snapshot_.cpu);
    }

    readMemory();
    snapshot_.uptime = systemUptime ? systemUptime() : 0;
    readDisk();

    if (const auto bytes = source_->networkBytes()) {
        // `lastBytesAt_` advances only on successful readings, so the rate averages over the whole
        // gap since the last one. 3000 bytes received in 2 s gives 1500 bytes per second.
        const double elapsed = lastBytesAt_ ? t - *lastBytesAt_ : 0;
        if (lastBytes_ && elapsed > 0) {
            // A counter below its baseline wrapped or lost an interface: no rate this time.
            const auto delta = [](std::uint64_t now, std::uint64_t before) {
                return now >= before ? double(now - before) : 0.0;
            };
            snapshot_.download = delta(bytes->received, lastBytes_->received) / elapsed;
            snapshot_.upload = delta(bytes->sent, lastBytes_->sent) / elapsed;
        }
        lastBytes_ = bytes;
        lastBytesAt_ = t;
    }
    emit snapshotChanged();
}

void LoadMonitor::setRunning(bool value) {
    if (isRunning_ != value) {
        isRunning_ = value;
        emit isRunningChanged();
    }
}

void LoadMonitor::readMemory() {
    if (const auto memory = source_->memory()) {
        snapshot_.memoryTotal = memory->total;
        snapshot_.memoryUsed = std::min(memory->used, memory->total);
        snapshot_.memory =
            memory->total == 0 ? 0 : double(snapshot_.memoryUsed) / double(memory->total);
    }
}

void LoadMonitor::readDisk() {
    const double t = clock_.monotonic();
    // Until `diskInterval` seconds have passed, the last disk figures stay.
    if (diskCheckedAt_ && t - *diskCheckedAt_ < diskInterval) {
        return;
    }
    // Taken before the reading, so a failed one is also retried only after the interval.
    diskCheckedAt_ = t;
    if (const auto disk = source_->disk()) {
        snapshot_.diskUsed = disk->used;
        snapshot_.diskAvailable = disk->available;
    }
}

void LoadMonitor::remember(double share) {
    history_.append(share);
    // The oldest entries are dropped, so at most `historyLength` remain.
    if (history_.size() > historyLength) {
        history_.remove(0, history_.size() - historyLength);
    }
    emit historyChanged();
}

} // namespace quillmere
