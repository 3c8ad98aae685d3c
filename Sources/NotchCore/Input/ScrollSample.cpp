/*
 * Builds pager samples from raw event values and maps single phase bits to phases.
 */
#include "NotchCore/Input/ScrollSample.h"

namespace quillmere {

// Deltas are negated unless inverted: deltaX 3 gives dx −3 normally, and stays 3 when inverted.
ScrollSample::ScrollSample(bool precise, Phase phase, Phase momentum, double deltaX, double deltaY,
                           bool inverted)
    : precise(precise), phase(phase), momentum(momentum), dx(inverted ? deltaX : -deltaX),
      dy(inverted ? deltaY : -deltaY) {}

ScrollSample::Phase ScrollSample::phaseFromBits(quint32 bits) {
    // Only exact single-bit values match, so a combination such as 5 falls to none.
    switch (bits) {
    case 1:
        return Phase::began;
    case 2:
        return Phase::stationary;
    case 4:
        return Phase::changed;
    case 8:
        return Phase::ended;
    case 16:
        return Phase::cancelled;
    case 32:
        return Phase::mayBegin;
    default:
        return Phase::none;
    }
}

} // namespace quillmere
