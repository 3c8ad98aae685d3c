#pragma once

#include <QtGlobal>

namespace quillmere {

// One scroll event as the pager sees it.
struct ScrollSample {
    // The gesture phases of an event, in this order.
    enum class Phase { none, mayBegin, began, changed, stationary, ended, cancelled };

    // The event has precise (touchpad) deltas.
    bool precise = false;
    Phase phase = Phase::none;
    Phase momentum = Phase::none;
    // Points in the direction the fingers move: positive dx to the right, positive dy downwards,
    // whatever the user's scrolling-direction preference.
    double dx = 0;
    double dy = 0;

    ScrollSample() = default;
    // `deltaX`, `deltaY` are the event's scrolling deltas (positive for scrolling towards the
    // start of the content); `inverted` says the desktop inverted them from the device.
    ScrollSample(bool precise, Phase phase, Phase momentum, double deltaX, double deltaY,
                 bool inverted);

    // The phase of a set of event phase bits: began 1, stationary 2, changed 4, ended 8,
    // cancelled 16, may begin 32; no bit or several bits give `none`.
    static Phase phaseFromBits(quint32 bits);

    friend bool operator==(const ScrollSample&, const ScrollSample&) = default;
};

} // namespace quillmere
