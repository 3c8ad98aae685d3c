#pragma once

#include "NotchCore/Geometry/NotchMetrics.h"
#include "NotchCore/Geometry/ScreenInfo.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace quillmere {

class Appearance;
class ScreenProvider;

// Chooses the display the panel lives on and measures its notch.
//
// Linux displays describe no camera housing, so every notch measured from a screen is the drawn
// one: at most 190 points wide, centred on the top of the screen's free area (below a top bar
// another program keeps free, on the top edge where none is), as tall as that bar but at least
// 32 points. The computation from plain values also takes the two areas beside a real
// housing, so that a display that does describe one is measured the same way.
class NotchGeometry {
public:
    static constexpr QSizeF virtualNotchSize{190, 32};

    // Both must outlive the object.
    NotchGeometry(const ScreenProvider& screens, const Appearance& appearance);

    // Over the application's displays and the shared appearance.
    static NotchGeometry& shared();

    const ScreenProvider& screens() const { return screens_; }

    // The first display whose frame holds the pointer; none when the pointer is off every one.
    std::optional<ScreenInfo> screenUnderPointer() const;
    // The display the panel uses by the screen setting: `active` the one under the pointer,
    // `notch` and `main` the primary one (no display has a camera notch); the primary or else the
    // first display where the choice gives none.
    std::optional<ScreenInfo> preferredScreen() const;
    // The metrics of the preferred display, or the reference metrics without displays.
    NotchMetrics currentMetrics() const;

    // The notch of one display: its frame, no housing, its top bar as the status bar; the notch
    // hangs from the bottom of that bar.
    static NotchMetrics metrics(const ScreenInfo& screen);

    // The notch from plain values, all in Qt's global coordinates. `leftArea` and `rightArea` are
    // the parts of the top strip left and right of a camera housing; when both are given, apart
    // and the left one has height, the notch is the gap between them. Otherwise it is the drawn
    // notch: `safeAreaTop` high when above 0, else the taller of `statusBarThickness` and 32.
    static NotchMetrics metrics(const QRectF& screenFrame, const std::optional<QRectF>& leftArea,
                                const std::optional<QRectF>& rightArea, double safeAreaTop,
                                double statusBarThickness);

private:
    const ScreenProvider& screens_;
    const Appearance& appearance_;
};

} // namespace quillmere
