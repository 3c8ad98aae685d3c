#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace quillmere {

// The one process-wide gate of the speech model's files and network: a model load, a download and
// a removal each hold it, one at a time in arrival order, and requests to the model server are
// allowed only while a download holds it open. Callable from any thread; the body runs on the
// caller's thread.
class ParakeetNetworkGate {
public:
    static ParakeetNetworkGate& shared();

    // Runs `body` holding the gate, the network closed.
    template <typename Body> auto offline(Body&& body) {
        Hold hold(*this, false);
        return std::forward<Body>(body)();
    }
    // Runs `body` holding the gate, the network open; it closes again afterwards, whatever the
    // body's outcome.
    template <typename Body> auto online(Body&& body) {
        Hold hold(*this, true);
        return std::forward<Body>(body)();
    }
    // Whether requests to the model server are refused now.
    bool isClosed() const { return closed_.load(); }

    ParakeetNetworkGate() = default;
    ParakeetNetworkGate(const ParakeetNetworkGate&) = delete;
    ParakeetNetworkGate& operator=(const ParakeetNetworkGate&) = delete;

private:
    class Hold {
    public:
        Hold(ParakeetNetworkGate& gate, bool open) : gate_(gate) {
            gate_.acquire();
            gate_.closed_.store(!open);
        }
        ~Hold() {
            gate_.closed_.store(true);
            gate_.unlock();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ParakeetNetworkGate& gate_;
    };

    // A ticket lock: waiters are served in the order they arrived.
    void acquire();
    void unlock();

    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    std::atomic_bool closed_{true};
};

} // namespace quillmere
