#include "NotchCore/Geometry/NotchGeometry.h"

#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchCore/Settings/Appearance.h"

#include <algorithm>

namespace quillmere {

namespace {

// Half-open, so that a pointer on the edge between two displays belongs to one of them only.
bool holds(const QRectF& frame, const QPointF& point) {
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() &&
           point.y() < frame.bottom();
}

} // namespace

NotchGeometry::NotchGeometry(const ScreenProvider& screens, const Appearance& appearance)
    : screens_(screens), appearance_(appearance) {}

NotchGeometry& NotchGeometry::shared() {
    static NotchGeometry geometry(QtScreenProvider::shared(), Appearance::shared());
    return geometry;
}

std::optional<ScreenInfo> NotchGeometry::screenUnderPointer() const {
    const std::optional<QPointF> pointer = screens_.pointerPosition();
    if (!pointer) {
        return std::nullopt;
    }
    for (const ScreenInfo& screen : screens_.screens()) {
        if (holds(screen.geometry, *pointer)) {
            return screen;
        }
    }
    return std::nullopt;
}

std::optional<ScreenInfo> NotchGeometry::preferredScreen() const {
    const auto fallback = [this]() -> std::optional<ScreenInfo> {
        if (auto main = screens_.mainScreen()) {
            return main;
        }
        const QList<ScreenInfo> all = screens_.screens();
        return all.isEmpty() ? std::nullopt : std::optional(all.first());
    };
    switch (appearance_.screen()) {
    case ScreenTarget::notch:
    case ScreenTarget::main:
        return fallback();
    case ScreenTarget::active:
        if (auto screen = screenUnderPointer()) {
            return screen;
        }
        return fallback();
    }
    return fallback();
}

NotchMetrics NotchGeometry::currentMetrics() const {
    if (const auto screen = preferredScreen()) {
        return metrics(*screen);
    }
    return NotchMetrics::reference();
}

NotchMetrics NotchGeometry::metrics(const ScreenInfo& screen) {
    // No Linux display reports a safe area or a housing; its top bar stands for the status bar.
    // The notch hangs below that bar, so that it hides nothing the bar shows.
    NotchMetrics out = metrics(screen.geometry, std::nullopt, std::nullopt, 0, screen.topInset());
    out.notchRect.translate(0, screen.topInset());
    return out;
}

NotchMetrics NotchGeometry::metrics(const QRectF& screenFrame,
                                    const std::optional<QRectF>& leftArea,
                                    const std::optional<QRectF>& rightArea, double safeAreaTop,
                                    double statusBarThickness) {
    // Every rectangle here is in Qt's coordinates, y downwards: the notch starts at the top edge
    // (the areas' top for a housing, the screen's top for the drawn one) and reaches down by its
    // height. This is the one place that places a notch; everything else reads NotchMetrics.
    if (leftArea && rightArea && leftArea->right() < rightArea->left() && leftArea->height() > 0) {
        const QRectF notch(leftArea->right(), leftArea->top(),
                           rightArea->left() - leftArea->right(), leftArea->height());
        return {screenFrame, notch, true};
    }
    const double height =
        safeAreaTop > 0 ? safeAreaTop : std::max(statusBarThickness, virtualNotchSize.height());
    const double width = std::min(screenFrame.width(), virtualNotchSize.width());
    const QRectF notch(screenFrame.center().x() - width / 2, screenFrame.top(), width, height);
    return {screenFrame, notch, false};
}

} // namespace quillmere
