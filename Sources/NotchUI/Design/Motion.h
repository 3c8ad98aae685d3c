#pragma once

#include "NotchUI/Design/Animation.h"

namespace quillmere {

// The animation tokens. Each reads the motion-speed setting when it is read, so a change of the
// speed affects the next animation that starts; at the speed "off" every animation is instant.
class Motion {
public:
    static Animation page();
    static Animation expand();
    static Animation collapse();
    static Animation chip();
    static Animation subtle();
    static Animation calm();
    // Seconds the window waits after a collapse before it lets clicks through; never 0, so the
    // collapse settles even without animation.
    static double collapseSettleDelay();

    // `animation` unchanged, or the instant animation while motion is off. For the few fixed
    // animations of their own that views have.
    static Animation curve(const Animation& animation);

private:
    static Animation spring(double baseResponse, double dampingFraction);
};

} // namespace quillmere
