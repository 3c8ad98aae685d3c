/*
 * Wraps a PowerSource. start registers a callback that calls refresh on each change notification,
 * refresh turns an answered reading into a PowerInfo (or none when there is no battery) for
 * onChange, and stop undoes start. The callback holds alive_ only weakly, so a notification after
 * the service is gone does nothing.
 */
#include "NotchCore/System/PowerService.h"

#include "NotchCore/Support/Log.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

PowerService::PowerService(std::unique_ptr<PowerSource> source) : source_(std::move(source)) {}

PowerService::~PowerService() {
    stop();
}

void PowerService::start() {
    if (started_) {
        return;
    }
    std::weak_ptr<int> alive = alive_;
    // A missing source, or one whose notifications cannot be set up, leaves the service unstarted,
    // so a later start tries again.
    if (!source_ || !source_->start([this, alive] {
            if (!alive.expired()) {
                refresh();
            }
        })) {
        qCCritical(Log::system(), "Служба питания не отдала источник уведомлений");
        return;
    }
    started_ = true;
    refresh();
}

void PowerService::refresh() {
    if (!source_ || !onChange) {
        return;
    }
    const PowerSource::Reading reading = source_->read();
    if (!reading.answered) {
        return;
    }
    // The handler is copied before the call, so onChange may be reassigned from inside it.
    const auto handler = onChange;
    handler(reading.battery ? std::optional(convert(*reading.battery)) : std::nullopt);
}

void PowerService::stop() {
    if (!started_) {
        return;
    }
    source_->stop();
    started_ = false;
}

PowerInfo PowerService::convert(const PowerSource::Battery& battery) {
    // A daemon estimate of zero or less counts as none.
    const auto seconds = [](std::int64_t value) -> std::optional<double> {
        if (value < 1) {
            return std::nullopt;
        }
        return double(value);
    };
    PowerInfo info;
    // A NaN or infinite percentage counts as 0; the rest is clamped, then rounded, so 99.6 gives
    // 100 and -3 gives 0.
    const double percentage = std::isfinite(battery.percentage) ? battery.percentage : 0;
    info.percent = int(std::lround(std::clamp(percentage, 0.0, 100.0)));
    // Only state 1 counts as charging; any other state reads as not charging.
    info.isCharging = battery.state == 1;
    info.isPluggedIn = !battery.onBattery;
    info.timeToFull = seconds(battery.timeToFull);
    info.timeToEmpty = seconds(battery.timeToEmpty);
    return info;
}

} // namespace quillmere
