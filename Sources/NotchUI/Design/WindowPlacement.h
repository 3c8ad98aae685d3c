#pragma once

#include "NotchCore/Geometry/ScreenInfo.h"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace quillmere {

class ScreenProvider;

// Where an application window (settings, welcome, note editor) opens: on the screen the user
// asked from, which is the one under the pointer (the notch, the menu or the key the user just
// used is there), fully inside that screen's free area.
class WindowPlacement {
public:
    // The screen under the pointer; else the primary one; else the first; none without screens.
    static std::optional<ScreenInfo> askedScreen(const ScreenProvider& screens);

    // The frame on `area`: the kept frame where its middle lies on `area` (moved inside where it
    // sticks out), else the kept size centred on it; without a kept frame, `size` centred on it.
    // The size is never below `minimum` nor, where `area` allows `minimum`, beyond `area`.
    static QRect frame(const std::optional<QRect>& kept, QSize size, QSize minimum,
                       const QRect& area);

    // The frame on `area` that leaves `clear` (what another window of the program may cover at
    // the top of the same screen) uncovered: the frame above where it lies clear of it; else at
    // the same left, centred in the part of `area` below `clear`, or as low as `area` allows
    // where that part is too short for it.
    static QRect frameBelow(const std::optional<QRect>& kept, QSize size, QSize minimum,
                            const QRect& area, const QRect& clear);

    // The window's own area for a window that the window manager puts in a frame of `margins`:
    // where `frame` or, with `clear`, `frameBelow` would place that whole frame, so that the
    // frame, not only the window inside it, lies on `area` and clear of `clear`. `kept` is the
    // window's own area.
    static QRect inside(const std::optional<QRect>& kept, QSize size, QSize minimum,
                        const QRect& area, const QMargins& margins,
                        const std::optional<QRect>& clear = std::nullopt);

    // Puts `window` on the screen asked from (its own minimum size), created for that screen so
    // that it takes that screen's scale, with the frame the window manager puts around it wholly
    // on the screen's free area (`inside`): the manager is asked for that frame before the window
    // is mapped, and a frame that turns out otherwise once the window shows is placed again.
    // `frameInclusive`: the kept origin is the frame's (QWidget::frameGeometry), else the kept
    // frame is the window's own area (QWidget::geometry); the kept size is the window's own.
    // With `clear`, the window opens on the screen that holds that area, below it.
    static void place(QWidget& window, const std::optional<QRect>& kept, QSize size,
                      const ScreenProvider& screens, bool frameInclusive = false,
                      const std::optional<QRect>& clear = std::nullopt);

    // Keeps `window`'s size when it is moved to a screen of another scale: the window system
    // keeps its pixels, which would double or halve it there. For as long as the window exists.
    static void keepSizeAcrossScreens(QWidget& window);

    WindowPlacement() = delete;
};

} // namespace quillmere
