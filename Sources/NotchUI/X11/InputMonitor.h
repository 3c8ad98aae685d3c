#pragma once

#include <functional>

namespace quillmere {

// Sees the user's mouse anywhere on the desktop, whoever holds a grab: moves, button presses and
// wheel steps. Production listens to the X server's raw input; tests drive a fake. Main thread
// only.
class InputMonitor {
public:
    virtual ~InputMonitor() = default;

    // Starts calling `handler` for every move, press or wheel step, replacing an earlier handler.
    // False when the system gives no monitor; nothing is reported then.
    virtual bool start(std::function<void()> handler) = 0;
    virtual void stop() = 0;
};

} // namespace quillmere
