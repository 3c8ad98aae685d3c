#pragma once

#include "NotchCore/Support/SerialQueue.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillmere {

// Hands values from any thread to the thread of `context`, latest first: one slot and at most one
// delivery under way. A value posted while the last one still waits replaces it, so a producer
// faster than the receiving thread costs one value of memory, not a queue of them.
template <typename T>
class LatestDelivery : public std::enable_shared_from_this<LatestDelivery<T>> {
public:
    static std::shared_ptr<LatestDelivery> make(QObject* context,
                                                std::function<void(const T&)> deliver) {
        return std::shared_ptr<LatestDelivery>(new LatestDelivery(context, std::move(deliver)));
    }

    // Any thread.
    void post(T value) {
        {
            std::lock_guard guard(lock_);
            slot_ = std::move(value);
            if (isPending_) {
                return;
            }
            isPending_ = true;
        }
        std::weak_ptr<LatestDelivery> weak = this->weak_from_this();
        SerialQueue::toMain(context_, [weak] {
            if (auto self = weak.lock()) {
                self->take();
            }
        });
    }

private:
    LatestDelivery(QObject* context, std::function<void(const T&)> deliver)
        : context_(context), deliver_(std::move(deliver)) {}

    void take() {
        std::optional<T> value;
        {
            std::lock_guard guard(lock_);
            value.swap(slot_);
            isPending_ = false;
        }
        if (value) {
            deliver_(*value);
        }
    }

    QObject* context_;
    std::function<void(const T&)> deliver_;
    std::mutex lock_;
    std::optional<T> slot_;
    bool isPending_ = false;
};

} // namespace quillmere
