#pragma once

#include <functional>

namespace quillmere {

// Keeps the keys and clicks of the whole desktop from every window, as a screen saver must, without
// ever keeping a screen locker from the keyboard and pointer: while up it has the keyboard focus
// and lies above every window, and takes the keyboard only for as long as a key pressed on it is
// down (so the window manager's shortcuts, Alt+F4 among them, see nothing). Focus another program
// takes and windows mapped or raised over it are taken back every time; a program that fights it
// for either is reported, since the shield cannot win: the screen must then end, so that nothing
// is typed into a hidden window; so must it when the shield's own X connection is gone, and a
// screen must not show while the shield has none. A locker may take the keyboard and pointer
// whenever it starts. Production works on the X server; tests drive a fake. Main thread only.
class InputShield {
public:
    // Why it can no longer keep the input while up.
    enum class Loss {
        // Another program takes the focus or the top of the stack back as soon as it is taken.
        fight,
        // Its connection to the X server is gone (its client killed): nothing is shielded.
        connection,
    };
    // What a rise got.
    enum class Rise {
        // The keys are its own: it has the keyboard focus, as the X server says, and no other
        // client holds the keyboard or the pointer.
        own,
        // Up, but the keys are not its own yet (a menu left open holds them until it closes), or
        // the program runs on no X display, where there is nothing to shield.
        notOwn,
        // It has no connection to the X server and none could be made (the server at its client
        // limit), the first time or after the last was lost: it is not up.
        noConnection,
    };

    virtual ~InputShield() = default;

    // Makes its connection to the X server where it has none, the first time or after it was
    // lost; false when none can be made, and a screen shown now would leave every key to the
    // window under it.
    virtual bool canRise() = 0;

    // Raises it, calling `onInput` on the main thread for every key or button pressed on it, and
    // `onLost` once when it can no longer keep the input (replacing earlier handlers; a shield
    // still waiting for its keys to be released stays up). After a fight it takes both back until
    // lowered: the screen should end at once either way. A connection lost before is made anew, and
    // one that cannot be made is tried again at each rise.
    virtual Rise raise(std::function<void()> onInput, std::function<void(Loss)> onLost) = 0;
    // Lowers it once none of the keys and buttons pressed on it is down, at once when none is,
    // giving the focus back to the window that had it; reports no more input meanwhile. The
    // release is followed off the main thread: a busy main thread does not keep it up.
    virtual void lowerWhenFree() = 0;
    // Lowers it at once.
    virtual void lower() = 0;
};

} // namespace quillmere
