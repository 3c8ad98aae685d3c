#include "NotchUI/Components/CapsulePainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// A device coordinate on the grid of sub-pixel phases: the whole pixel below it and the phases
// above that.
struct Snapped {
    int pixel;
    int phase;
};

Snapped snap(double device) {
    const auto steps = static_cast<long long>(std::llround(device * CapsulePainter::phases));
    const auto pixel = static_cast<long long>(std::floor(double(steps) / CapsulePainter::phases));
    return {int(pixel), int(steps - pixel * CapsulePainter::phases)};
}

} // namespace

void CapsulePainter::fillPath(QPainter& painter, const QRectF& bar, const QColor& color) {
    const double radius = std::min(bar.width(), bar.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(bar, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, color);
    painter.restore();
}

void CapsulePainter::fillPathAsSet(QPainter& painter, const QRectF& bar, const QColor& color) {
    const double radius = std::min(bar.width(), bar.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(bar, radius, radius);
    painter.fillPath(path, color);
}

void CapsulePainter::fill(QPainter& painter, const QRectF& bar, const QColor& color) {
    const bool finite = std::isfinite(bar.x()) && std::isfinite(bar.y()) &&
                        std::isfinite(bar.width()) && std::isfinite(bar.height());
    if (!finite || bar.isEmpty()) {
        return;
    }
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    if (device.type() > QTransform::TxScale || scale <= 0 || scale != device.m22()) {
        fillPath(painter, bar, color);
        return;
    }
    const QRectF onDevice = device.mapRect(bar);
    const double radius = onDevice.width() / 2;
    if (color != color_ || onDevice.width() != deviceWidth_ || scale != scale_) {
        ends_.clear();
        middles_.clear();
        color_ = color;
        deviceWidth_ = onDevice.width();
        scale_ = scale;
    }

    const Snapped left = snap(onDevice.left());
    const Snapped top = snap(onDevice.top());
    const Snapped bottom = snap(onDevice.bottom());
    // The top end covers whole rows down past its curve, the bottom end from the row its curve
    // starts in: the middle between them is a rectangle on whole rows.
    const int topRows = int(std::ceil(top.phase / double(phases) + radius));
    const int middleTop = top.pixel + topRows;
    const int middleBottom = int(std::floor(bottom.pixel + bottom.phase / double(phases) - radius));
    if (middleBottom < middleTop) {
        fillPath(painter, bar, color);
        return;
    }

    // Draw in device pixels; images with the painter's scale land one to one on them.
    const QTransform toLogical = device.inverted();
    const auto at = [&](double x, double y) { return toLogical.map(QPointF(x, y)); };
    painter.drawImage(at(left.pixel, top.pixel), end(true, left.phase, top.phase));
    painter.drawImage(at(left.pixel, middleBottom), end(false, left.phase, bottom.phase));
    if (middleBottom > middleTop) {
        // Every row of the middle is the same: one row, drawn once per phase and stretched
        // down, costs an image copy where an antialiased rectangle would be rasterised.
        const QImage& row = middle(left.phase);
        painter.drawImage(QRectF(at(left.pixel, middleTop),
                                 QSizeF(row.width(), middleBottom - middleTop) / scale),
                          row);
    }
}

const QImage& CapsulePainter::middle(int xPhase) {
    const auto found = middles_.find(xPhase);
    if (found != middles_.end()) {
        return found->second;
    }
    const double x = xPhase / double(phases);
    QImage image(std::max(int(std::ceil(x + deviceWidth_)), 1), 1,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(x, 0, deviceWidth_, 1), color_);
    }
    return middles_.emplace(xPhase, std::move(image)).first->second;
}

const QImage& CapsulePainter::end(bool top, int xPhase, int yPhase) {
    const Key key{top, xPhase, yPhase};
    const auto found = ends_.find(key);
    if (found != ends_.end()) {
        return found->second;
    }
    const double x = xPhase / double(phases);
    const double y = yPhase / double(phases);
    const double radius = deviceWidth_ / 2;
    // The top end's image starts on the end's own row and reaches the first whole row of the
    // middle; the bottom end's starts on the row its curve begins in and reaches past the end.
    // Either way only the sub-pixel offset matters, not where on the screen the bar is.
    const int rows = top ? int(std::ceil(y + radius)) : int(std::ceil(y) - std::floor(y - radius));
    const double edge = top ? y : y - std::floor(y - radius);
    const int columns = int(std::ceil(x + deviceWidth_));
    QImage image(std::max(columns, 1), std::max(rows, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // A capsule long enough that its other end lies outside the image.
        const double length = 2 * radius + rows + 2;
        const QRectF capsule(x, top ? edge : edge - length, deviceWidth_, length);
        QPainter painter(&image);
        fillPath(painter, capsule, color_);
    }
    image.setDevicePixelRatio(scale_);
    return ends_.emplace(key, std::move(image)).first->second;
}

} // namespace quillmere
