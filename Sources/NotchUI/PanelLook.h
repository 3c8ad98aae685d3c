#pragma once

#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/PanelDrawing.h"

#include <QRect>
#include <QRectF>

namespace quillmere {

class PanelCanvas;

// How the panel looks in one frame, worked out from where it is, its shape, how far open it is
// and what the window shows: its fill, outline and shadow, and where they land on the view and
// in device pixels.
struct PanelLook {
    static constexpr double outlineWidth = 0.6;

    QRectF rect;          // the panel's frame now, in the view's coordinates
    NotchShape shape;     // its radii now
    bool moving = false;  // an animation moves the panel
    double expansion = 0; // 0 collapsed, 1 open
    bool blurBehind = false;
    bool composited = true;
    bool showsShadow = true; // the appearance's choice
    QRect view;              // the view's own rectangle

    // The drawing at `ratio` device pixels per point; `canvas` tells where its shadow reaches.
    PanelDrawing drawing(qreal ratio, const PanelCanvas& canvas) const;

    // Where a drawing of the panel at `panel` with `shape` draws within `view`: its outline,
    // stroke and flares, and its shadow when it casts one.
    static QRect bounds(const QRectF& panel, const NotchShape& shape, bool withShadow,
                        const QRect& view, const PanelCanvas& canvas);
    // How far open the panel shows, 0...1 in 256 steps: a spring that swings a hair below fully
    // open changes nothing that shows, and brings back neither the content's fade nor a new look.
    static double shownExpansion(double expansion);
};

} // namespace quillmere
