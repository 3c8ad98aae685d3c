#include "NotchUI/Components/EqualizerView.h"

#include "NotchCore/Support/SystemClock.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillmere {

namespace {

struct Swing {
    double low;
    double high;
};

// One row per bar position: the height it shrinks to while bouncing, and its full height.
constexpr std::array<Swing, EqualizerView::maxBars> bars{{
    {4, 14},
    {9, 16},
    {5, 11},
    {11, 15},
    {6, 13},
}};

constexpr int equalizerFrameMilliseconds = 33;

double easeInOut(double x) {
    // The symmetric ease-in-ease-out curve; smoothstep is close enough at this size.
    return x * x * (3 - 2 * x);
}

} // namespace

EqualizerView::EqualizerView(QWidget* parent, const Clock* clock)
    : QWidget(parent), clock_(clock ? *clock : SystemClock::shared()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frames_.setInterval(equalizerFrameMilliseconds);
    // A frame is painted and sent at once: posting it for later would cost the event loop one
    // more pass, and three more system calls, every 33 ms.
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::repaint));
}

int EqualizerView::clampedBarCount(int count) {
    return std::clamp(count, 0, maxBars);
}

double EqualizerView::clampedHeight(double height) {
    return std::isfinite(height) ? std::max(0.0, height) : 0.0;
}

QSizeF EqualizerView::intrinsicSize(int barCount, double height) {
    const int n = std::max(clampedBarCount(barCount), 1);
    return {barWidth * n + barWidth * (n - 1), clampedHeight(height)};
}

double EqualizerView::fullHeight(int index, double height) {
    if (index < 0 || index >= maxBars) {
        return 0;
    }
    return std::min(clampedHeight(height), bars[static_cast<size_t>(index)].high);
}

double EqualizerView::lowHeight(int index, double height) {
    if (index < 0 || index >= maxBars) {
        return 0;
    }
    // Never above the bar's full height, so a short view keeps its bars inside.
    return std::min(bars[static_cast<size_t>(index)].low, fullHeight(index, height));
}

double EqualizerView::swingDuration(int index) {
    return 0.4 + 0.08 * index;
}

double EqualizerView::phaseOffset(int index) {
    return 0.17 * index;
}

double EqualizerView::bouncingHeight(int index, double height, double seconds) {
    const double full = fullHeight(index, height);
    const double low = lowHeight(index, height);
    const double d = swingDuration(index);
    const double t = (std::isfinite(seconds) ? std::max(0.0, seconds) : 0) + phaseOffset(index);
    // Up from low to full in d seconds, then back the same way.
    const double p = std::fmod(t, 2 * d);
    const double x = p < d ? p / d : (2 * d - p) / d;
    return low + (full - low) * easeInOut(x);
}

void EqualizerView::paint(QPainter& painter, CapsulePainter& capsules, const QPointF& origin,
                          int barCount, double height, const QColor& color, bool bouncing,
                          double seconds) {
    const int n = clampedBarCount(barCount);
    const double h = clampedHeight(height);
    const double middle = origin.y() + h / 2;
    for (int i = 0; i < n; ++i) {
        const double full = fullHeight(i, h);
        const double barH = bouncing ? bouncingHeight(i, h, seconds) : std::min(restHeight, full);
        if (barH <= 0) {
            continue;
        }
        capsules.fill(painter, QRectF(origin.x() + barPitch * i, middle - barH / 2, barWidth, barH),
                      color);
    }
}

void EqualizerView::configure(int barCount, double height, const QColor& color, bool isActive) {
    const int count = clampedBarCount(barCount);
    const double h = clampedHeight(height);
    const bool activeChanged = isActive != isActive_;
    const bool shapeChanged = count != barCount_ || h != height_;
    const bool colorChanged = color != color_;
    barCount_ = count;
    height_ = h;
    color_ = color;
    isActive_ = isActive;
    if (shapeChanged) {
        updateGeometry();
        restart();
    } else if (activeChanged) {
        restart();
    } else if (colorChanged) {
        // Only a change repaints: the player page passes the same values on every tick.
        update();
    }
}

bool EqualizerView::isBouncing() const {
    return isActive_ && isVisible() && barCount_ > 0;
}

QSize EqualizerView::sizeHint() const {
    const QSizeF size = intrinsicSize(barCount_, height_);
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void EqualizerView::restart() {
    bounceStart_ = clock_.monotonic();
    if (isBouncing()) {
        frames_.start();
    } else {
        frames_.stop();
    }
    update();
}

void EqualizerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF size = intrinsicSize(barCount_, height_);
    const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
    paint(painter, capsules_, origin, barCount_, height_, color_, isBouncing(),
          clock_.monotonic() - bounceStart_);
}

void EqualizerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restart();
}

void EqualizerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    restart();
}

} // namespace quillmere
