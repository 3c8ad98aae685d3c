/*
 * Implements the gate's ticket lock: each caller draws the next ticket under the mutex and waits
 * until the serving counter reaches it, so holders follow arrival order.
 */
#include "NotchVoice/ParakeetNetworkGate.h"

namespace quillmere {

ParakeetNetworkGate& ParakeetNetworkGate::shared() {
    static ParakeetNetworkGate gate;
    return gate;
}

void ParakeetNetworkGate::acquire() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
}

void ParakeetNetworkGate::unlock() {
    {
        std::lock_guard lock(mutex_);
        ++serving_;
    }
    turn_.notify_all();
}

} // namespace quillmere
