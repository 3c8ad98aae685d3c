#pragma once

#include <functional>
#include <mutex>
#include <optional>

namespace quillmere {

// A slow answer kept for `interval` seconds, as `now` counts them (a monotonic clock, so that
// setting the date neither keeps nor drops it early). Once stale it is still returned while one
// re-read runs in the background (through `schedule`); the first read ever is synchronous.
template <typename Value> class CachedAnswer final {
public:
    CachedAnswer(double interval, std::function<double()> now,
                 std::function<void(std::function<void()>)> schedule, std::function<Value()> read)
        : interval_(interval), now_(std::move(now)), schedule_(std::move(schedule)),
          read_(std::move(read)) {}

    CachedAnswer(const CachedAnswer&) = delete;
    CachedAnswer& operator=(const CachedAnswer&) = delete;

    Value value() {
        std::unique_lock lock(mutex_);
        if (stored_) {
            if (!pending_ && now_() - readAt_ >= interval_) {
                pending_ = true;
                Value stale = *stored_;
                lock.unlock();
                // The re-read must not outlive the cache: owners keep the cache for as long as
                // their schedule can run work.
                schedule_([this] { store(read_()); });
                return stale;
            }
            return *stored_;
        }
        lock.unlock();
        Value fresh = read_();
        store(fresh);
        return fresh;
    }

private:
    void store(Value value) {
        std::lock_guard lock(mutex_);
        stored_ = std::move(value);
        readAt_ = now_();
        pending_ = false;
    }

    const double interval_;
    const std::function<double()> now_;
    const std::function<void(std::function<void()>)> schedule_;
    const std::function<Value()> read_;

    std::mutex mutex_;
    std::optional<Value> stored_;
    double readAt_ = 0;
    bool pending_ = false;
};

} // namespace quillmere
