#pragma once

#include <functional>

namespace quillmere {

// Holds the keyboard and the pointer for the whole desktop, as screen savers do: while held, keys
// and buttons reach no window, no other program and not the window manager's own shortcuts.
// Production grabs them on the X server; tests drive a fake. Main thread only.
class InputGrab {
public:
    virtual ~InputGrab() = default;

    // Takes both, calling `onInput` for every key, button or move while they are held (replacing
    // an earlier handler, and staying held where a release was waiting); true when held. False
    // while another client holds either: nothing is held then.
    virtual bool take(std::function<void()> onInput) = 0;
    // Lets go once none of the keys and buttons down now or pressed since the grab is held, at
    // once when none is; reports no more input meanwhile.
    virtual void releaseWhenFree() = 0;
    // Lets go at once.
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
    // Calls `handler` whenever the X server's screen saver turns on (forced, or by the server's
    // own blanking timer): lockers that follow it start then, and need the keyboard. Replaces an
    // earlier handler; none stops. Told from the first `take` on, held or not.
    virtual void onScreenSaver(std::function<void()> handler) = 0;
};

} // namespace quillmere
