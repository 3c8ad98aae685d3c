#pragma once

#include <QRegion>

#include <optional>

class QWidget;

namespace quillmere {

// The shapes of one top-level window on the X server: where it takes pointer input (its input
// shape) and where it is drawn at all (its bounding shape). Without an X display every call does
// nothing and `compositorRunning` is false.
class X11WindowShape {
public:
    // Only `region` takes pointer input; clicks elsewhere reach the windows below.
    static void setInputRegion(QWidget* window, const QRegion& region);
    // The window is cut to `region`; nullopt draws all of it again.
    static void setBoundingRegion(QWidget* window, const std::optional<QRegion>& region);
    // The window is cut to `pixels`, a region of its device pixels: finer than points where a
    // point is more than one pixel. False where it has no native window (yet) to cut.
    static bool setBoundingPixels(QWidget* window, const QRegion& pixels);
    // Whether a compositing manager draws the screen, so that translucent pixels show what is
    // below instead of black.
    static bool compositorRunning();
    // The window's current input region, as the server reports it (for tests).
    static std::optional<QRegion> inputRegion(QWidget* window);
    static std::optional<QRegion> boundingRegion(QWidget* window);
};

} // namespace quillmere
