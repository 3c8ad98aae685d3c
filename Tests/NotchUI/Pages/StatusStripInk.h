#pragma once

#include "../Design/ViewTesting.h"

#include "NotchUI/Design/Metric.h"
#include "NotchUI/Pages/ControlPage.h"

namespace quillmere::test {

// The control page's status strip keeps the network at its right end; its left half is where
// the battery part is drawn. How many pixels there differ from the background (dark theme).
inline int batteryPartInk(ControlPage& page) {
    QCoreApplication::processEvents();
    const QColor background(18, 18, 20);
    const QImage image = render(page, background);
    const qreal ratio = image.devicePixelRatio();
    const double left = Metric::hPad();
    const double right = left + (page.width() - 2 * left) / 2;
    int ink = 0;
    for (int y = 0; y < int(Metric::statusStripHeight() * ratio); ++y) {
        for (int x = int(left * ratio); x < int(right * ratio); ++x) {
            ink += image.pixelColor(x, y) != background;
        }
    }
    return ink;
}

} // namespace quillmere::test
