#include "NotchUI/PanelLook.h"

#include "NotchUI/Components/NotchOutline.h"
#include "NotchUI/Design/ColorMix.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/PanelCanvas.h"

#include <QSizeF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double panelShadowOpacity = 0.55;

// A radius in whole quarters of a point: what the springs still move of it in their last
// frames shows nowhere, and the parts of a look whose radius did not change are used again.
double quantizedRadius(double radius) {
    return std::round(std::max(0.0, radius) * 4) / 4;
}

// `rect` (points) with its edges on the nearest whole device pixels of `ratio`.
QRectF onDevicePixels(const QRectF& rect, qreal ratio) {
    const auto snap = [ratio](double value) { return std::round(value * ratio) / ratio; };
    const double left = snap(rect.left());
    const double top = snap(rect.top());
    return {left, top, std::max(0.0, snap(rect.right()) - left),
            std::max(0.0, snap(rect.bottom()) - top)};
}

} // namespace

double PanelLook::shownExpansion(double expansion) {
    return std::round(std::clamp(expansion, 0.0, 1.0) * 256) / 256;
}

PanelDrawing PanelLook::drawing(qreal ratio, const PanelCanvas& canvas) const {
    PanelDrawing drawing;
    // In motion the look lies on whole device pixels, which the panel's motion moves by whole
    // pixels, its radii move in quarter points and its expansion in 256 steps: a look in motion
    // is then laid out of parts made once, and its last frames, which move less than a pixel,
    // look alike. At rest it lies where the panel is.
    drawing.rect = moving ? onDevicePixels(rect, ratio) : rect;
    drawing.shape =
        moving ? NotchShape{quantizedRadius(shape.topRadius), quantizedRadius(shape.bottomRadius)}
               : shape;
    drawing.ratio = ratio;
    if (drawing.rect.isEmpty()) {
        return drawing;
    }
    const double e = shownExpansion(expansion);
    // Collapsed, the notch is black under every theme; the open panel takes the panel colour
    // (partly transparent under the glass theme).
    drawing.fill = mixColorsUnclamped(Palette::closedPanel(), Palette::panelFill(blurBehind), e);
    if (e > 0) {
        drawing.stroke = Palette::stroke();
        drawing.strokeWidth = outlineWidth * e;
    }
    // A shadow that shows nowhere costs a larger area in every frame.
    const bool shadowShows = composited || drawing.fill.alpha() < 255;
    const double shadow = showsShadow && shadowShows ? panelShadowOpacity * e : 0;
    drawing.shadow = shadow > 0.001 ? shadow : 0;

    drawing.bounds = bounds(drawing.rect, drawing.shape, drawing.shadow > 0, view, canvas);
    drawing.pixels =
        QTransform::fromScale(ratio, ratio).mapRect(QRectF(drawing.bounds)).toAlignedRect() &
        QRect(QPoint(), (QSizeF(view.size()) * ratio).toSize());
    // A translucent fill shows over black there anyway, its inside as much as its edge.
    drawing.opaqueEdge = !composited && drawing.fill.alpha() == 255;
    return drawing;
}

QRect PanelLook::bounds(const QRectF& panel, const NotchShape& shape, bool withShadow,
                        const QRect& view, const PanelCanvas& canvas) {
    // The outline reaches its top radius beyond the rectangle along the top edge, and its stroke
    // up to the miter limit beyond that where the flare's tip turns back along the top edge; a
    // point more keeps the antialiased edges.
    const double stroke = NotchOutline::miterLimit * outlineWidth + 1;
    QRectF area =
        panel.adjusted(-shape.topRadius - stroke, -stroke, shape.topRadius + stroke, stroke);
    if (withShadow) {
        area |= canvas.shadowBounds(panel, shape);
    }
    return area.toAlignedRect() & view;
}

} // namespace quillmere
