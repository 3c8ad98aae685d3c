#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace quillmere {

// The timer beside the cut-out: a 20-point ring whose arc shows the time left (full at the
// start, shrinking to a 2 % stub, full again once finished) around the stage's symbol.
struct TimerRing {
    double progress = 0; // share of the run that has passed, 0...1
    QString symbol;
    bool isFinished = false;

    static constexpr double side = 20;

    // Share of the circle the arc covers.
    double arc() const;
    QColor tint() const;
    // Draws the ring centred in `box`.
    void paint(QPainter& painter, const QRectF& box) const;
};

} // namespace quillmere
