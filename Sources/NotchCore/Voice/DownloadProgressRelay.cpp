/*
 * Keeps a DownloadMeter and an observer list under one mutex and publishes only what the meter
 * lets through. Observers are called after the list is copied and the lock is released.
 */
#include "NotchCore/Voice/DownloadProgressRelay.h"

namespace quillmere {

void DownloadProgressRelay::add(Observer observer) {
    double now = 0;
    {
        std::lock_guard lock(mutex_);
        observers_.push_back(observer);
        // The current value is read under the lock but delivered after it, so the new observer may
        // call into the relay.
        now = meter_.value;
    }
    if (observer) {
        observer(now);
    }
}

void DownloadProgressRelay::advance(double raw) {
    std::vector<Observer> observers;
    double published = 0;
    {
        std::lock_guard lock(mutex_);
        const std::optional<double> value = meter_.advance(raw);
        if (!value) {
            return;
        }
        published = *value;
        // The list is copied, so an observer added or a reset during notification does not change
        // who is called this time.
        observers = observers_;
    }
    notify(observers, published);
}

void DownloadProgressRelay::finish() {
    std::vector<Observer> observers;
    {
        std::lock_guard lock(mutex_);
        if (!meter_.finish()) {
            return;
        }
        observers = observers_;
    }
    notify(observers, 1.0);
}

void DownloadProgressRelay::reset() {
    std::lock_guard lock(mutex_);
    meter_ = DownloadMeter();
    observers_.clear();
}

double DownloadProgressRelay::value() const {
    std::lock_guard lock(mutex_);
    return meter_.value;
}

int DownloadProgressRelay::observerCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(observers_.size());
}

void DownloadProgressRelay::notify(const std::vector<Observer>& observers, double value) {
    for (const Observer& observer : observers) {
        if (observer) {
            observer(value);
        }
    }
}

} // namespace quillmere
