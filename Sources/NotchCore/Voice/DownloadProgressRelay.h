#pragma once

#include "NotchCore/Voice/DownloadMeter.h"

#include <functional>
#include <mutex>
#include <vector>

namespace quillmere {

// Hands every value a `DownloadMeter` publishes to any number of observers. Callable from any
// thread; observers run on the caller's thread, never under the lock, so they may call back in.
class DownloadProgressRelay {
public:
    using Observer = std::function<void(double)>;

    // Registers `observer` and calls it once at once with the current value.
    void add(Observer observer);
    void advance(double raw);
    // Notifies every observer with 1.0, once.
    void finish();
    // A fresh meter and no observers.
    void reset();

    double value() const;
    int observerCount() const;

private:
    void notify(const std::vector<Observer>& observers, double value);

    mutable std::mutex mutex_;
    DownloadMeter meter_;
    std::vector<Observer> observers_;
};

} // namespace quillmere
