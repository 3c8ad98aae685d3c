/*
 * Drives Bluetooth readings from the main thread. refresh() asks beginRead() whether a reading may
 * start and hands source->read() to runner_. When the reading comes back, finishRead() checks its
 * generation, passes the devices to onChange, and says whether a request came in meanwhile, in
 * which case refresh() runs once more. start() bumps generation_ so readings begun earlier are
 * dropped. Callbacks hold alive_ weakly so they do nothing once the service is destroyed.
 */
#include "NotchCore/Bluetooth/BluetoothService.h"

#include "NotchCore/Support/SerialQueue.h"

#include <QObject>

namespace quillmere {

BluetoothService::BluetoothService(std::shared_ptr<BluetoothDeviceSource> source,
                                   Scheduler& scheduler, Runner runner)
    : source_(std::move(source)), scheduler_(scheduler), runner_(std::move(runner)) {
    // The default runner reads on the service's own serial queue and posts the result back through
    // context_.
    if (!runner_) {
        queue_ = std::make_unique<SerialQueue>("com.orvak.notch.bluetooth");
        context_ = std::make_unique<QObject>();
        runner_ = [queue = queue_.get(), context = context_.get()](
                      std::function<Devices()> read, std::function<void(const Devices&)> done) {
            queue->async([read = std::move(read), done = std::move(done), context] {
                Devices devices = read();
                SerialQueue::toMain(context,
                                    [done, devices = std::move(devices)] { done(devices); });
            });
        };
    }
}

BluetoothService::~BluetoothService() {
    // The timer and a pending delayed refresh are cancelled, and the source stops calling back,
    // before the queue and context go.
    timer_.cancel();
    soonWork_.cancel();
    if (source_) {
        source_->unwatch();
    }
    // The worker finishes a reading under way (bounded in time) before it goes; its result is
    // dropped with the context.
    queue_.reset();
    context_.reset();
}

void BluetoothService::start() {
    isStopped_ = false;
    // A reading from before this start now carries an old generation and is ignored. Clearing
    // isReading_ lets the refresh below begin at once.
    ++generation_;
    isReading_ = false;
    wantsRepeat_ = false;
    timer_.cancel();
    std::weak_ptr<int> alive = alive_;
    if (source_) {
        // Announcements go through refreshSoon(), so a burst of them becomes one reading.
        source_->watch([this, alive] {
            if (!alive.expired()) {
                refreshSoon(announcementDelay);
            }
        });
    }
    refresh();
    timer_ = scheduler_.every(interval, tolerance, [this, alive] {
        if (!alive.expired()) {
            refresh();
        }
    });
}

void BluetoothService::stop() {
    isStopped_ = true;
    timer_.cancel();
    soonWork_.cancel();
    if (source_) {
        source_->unwatch();
    }
}

void BluetoothService::refreshSoon(double after) {
    soonWork_.cancel();
    std::weak_ptr<int> alive = alive_;
    soonWork_ = scheduler_.after(after, [this, alive] {
        if (alive.expired()) {
            return;
        }
        // The task has fired, so its handle is dropped before refreshing.
        soonWork_ = ScheduledTask();
        refresh();
    });
}

bool BluetoothService::beginRead() {
    if (isStopped_) {
        return false;
    }
    // Any number of requests during a reading lead to just one more reading afterwards.
    if (isReading_) {
        wantsRepeat_ = true;
        return false;
    }
    isReading_ = true;
    wantsRepeat_ = false;
    return true;
}

bool BluetoothService::finishRead(const Devices& devices, std::uint64_t generation) {
    // A stale result leaves isReading_ alone, because that flag belongs to the current reading.
    if (generation != generation_) {
        return false;
    }
    isReading_ = false;
    if (isStopped_) {
        return false;
    }
    if (onChange) {
        // The handler runs from a copy in case it replaces onChange.
        const auto handler = onChange;
        handler(devices);
    }
    const bool repeat = wantsRepeat_;
    wantsRepeat_ = false;
    return repeat;
}

void BluetoothService::refresh() {
    if (!beginRead()) {
        return;
    }
    const std::uint64_t generation = generation_;
    // The worker holds its own reference to the source, so the source outlives the service if a
    // reading is still running.
    std::shared_ptr<BluetoothDeviceSource> source = source_;
    std::weak_ptr<int> alive = alive_;
    runner_([source] { return source ? source->read() : Devices(); },
            [this, alive, generation](const Devices& devices) {
                if (alive.expired()) {
                    return;
                }
                if (finishRead(devices, generation)) {
                    refresh();
                }
            });
}

} // namespace quillmere
