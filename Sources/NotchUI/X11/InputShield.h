#pragma once

#include <functional>

namespace quillmere {

// Keeps the keys and clicks of the whole desktop from every window, as a screen saver must, without
// ever keeping a screen locker from the keyboard and pointer: while up it has the keyboard focus
// and covers the desktop, and takes the keyboard only for as long as a key pressed on it is down
// (so the window manager's shortcuts, Alt+F4 among them, see nothing). A locker may take both
// whenever it starts. Production works on the X server; tests drive a fake. Main thread only.
class InputShield {
public:
    virtual ~InputShield() = default;

    // Raises it, calling `onInput` on the main thread for every key or button pressed on it
    // (replacing an earlier handler; a shield still waiting for its keys to be released stays
    // up). True when it has the keyboard focus, as the X server says.
    virtual bool raise(std::function<void()> onInput) = 0;
    // Lowers it once none of the keys and buttons pressed on it is down, at once when none is,
    // giving the focus back to the window that had it; reports no more input meanwhile. The
    // release is followed off the main thread: a busy main thread does not keep it up.
    virtual void lowerWhenFree() = 0;
    // Lowers it at once.
    virtual void lower() = 0;
    // Whether it has the keyboard focus now, as the X server says.
    virtual bool isUp() const = 0;
};

} // namespace quillmere
