#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmere {

// The samples of one recording, filled by the capture thread and taken by the main thread. Every
// access holds the lock; nothing else does.
class SampleStore {
public:
    // Appends `chunk` up to `limit` samples in all; whether the store overflowed (a chunk arriving
    // at a full store is dropped whole, one crossing the limit is cut at it).
    bool append(const float* chunk, std::size_t count, std::size_t limit) {
        const std::lock_guard lock(mutex_);
        if (samples_.size() >= limit) {
            return true;
        }
        const std::size_t room = limit - samples_.size();
        const bool overflow = count > room;
        samples_.insert(samples_.end(), chunk, chunk + (overflow ? room : count));
        return overflow;
    }
    // Everything stored; the store is left empty.
    std::vector<float> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(samples_, {});
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        samples_.clear();
    }
    // Empties the store and sets aside room for `limit` samples, so appending on the capture
    // thread never moves the samples gathered so far. Untouched room costs no memory.
    void reset(std::size_t limit) {
        const std::lock_guard lock(mutex_);
        samples_ = {};
        samples_.reserve(limit);
    }
    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return samples_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<float> samples_;
};

} // namespace quillmere
