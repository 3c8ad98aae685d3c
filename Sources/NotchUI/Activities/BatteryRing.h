#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace quillmere {

// A device's lowest battery level as a 20-point ring with the number inside: red below 20,
// amber below 40, green from 40.
struct BatteryRing {
    int percent = 0;

    static constexpr double side = 20;

    double arc() const;
    QColor tint() const;
    void paint(QPainter& painter, const QRectF& box) const;
};

} // namespace quillmere
