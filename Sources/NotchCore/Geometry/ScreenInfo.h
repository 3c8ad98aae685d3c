#pragma once

#include <QRectF>
#include <QString>

namespace quillmere {

// One attached display as the panel needs it, in Qt's global coordinates (device-independent
// pixels, origin top left, y downwards).
struct ScreenInfo {
    QString name;
    QRectF geometry;
    // The geometry less the desktop's panels.
    QRectF availableGeometry;

    // How much the desktop's panels take off the top edge: the thickness of a top bar, 0 where
    // none runs along this screen's top.
    double topInset() const;

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

} // namespace quillmere
