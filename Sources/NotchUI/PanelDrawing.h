#pragma once

#include "NotchUI/Components/NotchShape.h"

#include <QColor>
#include <QRect>
#include <QRectF>

namespace quillmere {

// How the panel's shadow, fill and outline are drawn in one frame.
struct PanelDrawing {
    QRectF rect;
    NotchShape shape;
    QColor fill;
    QColor stroke;
    double strokeWidth = 0;
    double shadow = 0; // opacity
    qreal ratio = 1;   // device pixels per point
    QRect bounds;      // where it draws, in the view's coordinates
    QRect pixels;      // `bounds` in device pixels, whole ones, on the canvas
    // Without a compositor, under an opaque fill: the device pixels the window's shape lets
    // through must each come out opaque, as the screen shows missing alpha as black.
    bool opaqueEdge = false;

    bool sameAs(const PanelDrawing& other) const {
        return rect == other.rect && shape == other.shape && fill == other.fill &&
               stroke == other.stroke && strokeWidth == other.strokeWidth &&
               shadow == other.shadow && ratio == other.ratio && bounds == other.bounds &&
               pixels == other.pixels && opaqueEdge == other.opaqueEdge;
    }
};

} // namespace quillmere
