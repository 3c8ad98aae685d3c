#pragma once

#include "NotchCore/Input/KeyOutcome.h"
#include "NotchCore/Input/NavigationAction.h"

#include <QtGlobal>

namespace quillmere {

class Appearance;

// What raw input means for the open panel: a drag translation, a mouse-wheel step, a key. The
// navigation settings are read at every call, so a changed setting applies to the next input.
// Only the time of the last wheel step that turned a page is kept.
class NavigationInput {
public:
    static constexpr double dragThreshold = 24; // points
    static constexpr double axisRatio = 1.4;
    static constexpr double wheelInterval = 0.28; // seconds

    // `appearance` must outlive the value; the shared settings by default.
    NavigationInput();
    explicit NavigationInput(const Appearance& appearance);

    // When the last page-turning wheel step came, in seconds on the events' clock; 0 at first.
    double lastWheel = 0;

    // A drag in view points, y growing downwards: mainly horizontal and longer than the threshold
    // turns the page (to the left shows the next one); mainly upwards by more than the threshold
    // collapses when vertical gestures are on.
    NavigationAction drag(double dx, double dy, bool expanded) const;

    // A wheel step: the dominant axis turns the page (a negative delta the next one), at most
    // one page per interval; steps sooner after a turn are swallowed.
    NavigationAction wheel(double deltaX, double deltaY, double timestamp, bool expanded);

    // A key (virtual key code, Carbon modifier bits). While the calculator shows, a key of the
    // calculator's table with exactly these modifiers carries its character; the fallback is the
    // key's navigation meaning without modifiers, else `ignore`.
    KeyOutcome key(quint16 keyCode, quint32 modifiers, bool expanded, bool calculating) const;

private:
    NavigationAction navigation(quint16 keyCode, bool calculating) const;

    const Appearance* appearance_;
};

} // namespace quillmere
