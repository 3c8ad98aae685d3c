#pragma once

#include "NotchCore/Settings/ClosedStyle.h"
#include "NotchCore/State/NotchActivity.h"
#include "NotchUI/Activities/ActivitySide.h"

#include <optional>

namespace quillmere {

// What the collapsed notch shows beside the cut-out for an activity: an icon on the leading
// (left) side and a reading on the trailing (right) side. The closed style decides which sides
// show: both at rich, the trailing one at compact, none at off. Colours are those of the always
// black notch; leading glyphs have fixed sizes, trailing texts follow the panel scale.
class ActivityContent {
public:
    static std::optional<ActivitySide> leading(const NotchActivity& activity, ClosedStyle style);
    static std::optional<ActivitySide> trailing(const NotchActivity& activity, ClosedStyle style);

    // The battery glyph for a level: below 15 empty, then 25, 50, 75 and full from 90.
    static QString batterySymbol(int percent);
    // "87%" in the interface language.
    static QString percentText(int percent);
    // Share of a timer run that has passed, 0...1; 0 without a length or for values that are
    // not numbers.
    static double timerProgress(const TimerInfo& timer);
    // The symbol of a timer stage.
    static QString stageSymbol(TimerInfo::Stage stage);
    // The device glyph of the bar, decided by the earbud levels alone.
    static QString deviceSymbol(const BluetoothDeviceInfo& device);
};

} // namespace quillmere
