#pragma once

#include <functional>

namespace quillmere {

// Sees the pointer anywhere on the desktop, over other applications' windows and over our own:
// button presses and movements (dragging included). Production listens to the X server's raw
// input; tests drive a fake. Main thread only.
class PointerMonitor {
public:
    enum class Kind { click, move };

    // What to listen to.
    struct Events {
        bool clicks = false;
        bool moves = false;

        friend bool operator==(const Events&, const Events&) = default;
    };

    using Handler = std::function<void(Kind kind)>;

    virtual ~PointerMonitor() = default;

    // Starts reporting the chosen events to `handler`, replacing what was listened to before.
    // False when the system gives no monitor; nothing is reported then.
    virtual bool start(Events events, Handler handler) = 0;
    virtual void stop() = 0;
};

} // namespace quillmere
