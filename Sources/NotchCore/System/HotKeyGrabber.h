#pragma once

#include <QtGlobal>

#include <functional>

namespace quillmere {

// The system side of the global hot keys: takes keys away from the other applications and
// reports their presses. Production grabs them from the X server; tests use a fake.
class HotKeyGrabber {
public:
    // Told the id of a grabbed key each time it is pressed, on the main thread.
    using PressHandler = std::function<void(quint32 id)>;

    virtual ~HotKeyGrabber() = default;

    // Starts reporting presses to `onPress`. 0 on success, otherwise a status for the log; the
    // caller may try again later.
    virtual int install(PressHandler onPress) = 0;
    // Grabs a virtual key code with Carbon modifier bits for `id`. False when the system refuses
    // (another application, or we ourselves, already hold the combination).
    virtual bool grab(quint32 id, quint32 keyCode, quint32 modifiers) = 0;
    // Gives the key of `id` back; an unknown id is ignored.
    virtual void ungrab(quint32 id) = 0;
};

} // namespace quillmere
