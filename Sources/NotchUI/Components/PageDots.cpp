/*
 * Keeps one spring value per page, the emphasis, and derives each dot's width, place and colour
 * from it at every paint and hit test. setCurrent starts all springs at once; setPages deletes and
 * remakes them. Each spring frame compares a rounded snapshot of the dots with the last one asked
 * for, so frames that move nothing visible skip the repaint. A left-button release finds the
 * nearest dot whose hit area holds the point and hands its page to the callback.
 */
#include "NotchUI/Components/PageDots.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Clock.h"
#include "NotchUI/Components/PageDotsAccessible.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/ColorMix.h"
#include "NotchUI/Design/FrameTicker.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Colour of a fully emphasised dot: white in dark appearance, black in light, both at 0.85 alpha.
QColor currentColor() {
    return Appearance::shared().isDark() ? QColor::fromRgbF(1, 1, 1, 0.85)
                                         : QColor::fromRgbF(0, 0, 0, 0.85);
}

} // namespace

PageDots::PageDots(NotchPage current, const QList<NotchPage>& pages,
                   std::function<void(NotchPage)> onSelect, QWidget* parent, const Clock* clock)
    : QWidget(parent), current_(current), pages_(pages), onSelect_(std::move(onSelect)),
      ticker_(new FrameTicker(this, clock)) {
    // A fixed size policy keeps the widget at its sizeHint in layouts.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    PageDotsAccessible::installFactory();
    rebuildDots();
    refreshOnAppearanceChange(this);
}

void PageDots::rebuildDots() {
    // Each new value starts at rest, 1 for the current page and 0 for the others, and all share
    // ticker_ so they step in the same frame.
    qDeleteAll(emphasis_);
    emphasis_.clear();
    for (const NotchPage page : pages_) {
        auto* value = new AnimatedValue(page == current_ ? 1.0 : 0.0, this, nullptr, ticker_);
        connect(value, &AnimatedValue::valueChanged, this, &PageDots::emphasisChanged);
        emphasis_ << value;
    }
    setAccessibleName(title(current_));
    updateGeometry();
    // With no snapshot, the next spring frame always repaints until paintEvent records one.
    requested_.clear();
    update();
}

QList<qint64> PageDots::drawnDots() const {
    // Edges and widths are kept in 64ths of a device pixel, so moves too small to show compare
    // equal; at ratio 2 a left edge of 10.3 points becomes llround(10.3 × 128) = 1318.
    const double scale = 64 * devicePixelRatioF();
    const QColor wide = currentColor();
    const QColor plain = Palette::textTertiary();
    QList<qint64> out;
    for (int i = 0; i < emphasis_.size(); ++i) {
        const QRectF dot = dotRect(i);
        out << std::llround(dot.left() * scale) << std::llround(dot.width() * scale)
            << qint64(mixColors(plain, wide, emphasis_[i]->value()).rgba());
    }
    return out;
}

void PageDots::emphasisChanged() {
    QList<qint64> now = drawnDots();
    // The springs' last step lands exactly where the dots rest.
    const bool settled = std::none_of(emphasis_.begin(), emphasis_.end(),
                                      [](const AnimatedValue* v) { return v->isAnimating(); });
    // A repaint is skipped only while some spring still runs; once all have settled the resting
    // dots are always drawn.
    if (now == requested_ && !settled) {
        return;
    }
    requested_ = std::move(now);
    update();
}

void PageDots::setCurrent(NotchPage current) {
    if (current == current_) {
        return;
    }
    current_ = current;
    const Animation spring = Motion::page();
    // One start for all: the shrinking dot and the widening one stay mirror images.
    const double now = ticker_->clock().monotonic();
    for (qsizetype i = 0; i < pages_.size(); ++i) {
        // Indexing emphasis_ by the pages' index relies on rebuildDots having made one value per
        // page.
        emphasis_[i]->animateTo(pages_[i] == current_ ? 1.0 : 0.0, spring, now);
    }
    setAccessibleName(title(current_));
}

void PageDots::setPages(const QList<NotchPage>& pages) {
    if (pages == pages_) {
        return;
    }
    pages_ = pages;
    rebuildDots();
}

double PageDots::rowWidth() const {
    double total = 0;
    for (const AnimatedValue* value : emphasis_) {
        // A dot's width goes from 5 to 14 with its emphasis; 0.5 gives 5 + 9 × 0.5 = 9.5. A spring
        // undershooting below 0 is clamped, so no dot gets narrower than 5.
        total += dotSize + (currentWidth - dotSize) * std::max(0.0, value->value());
    }
    return total + spacing * std::max<qsizetype>(0, emphasis_.size() - 1);
}

QRectF PageDots::dotRect(int index) const {
    if (index < 0 || index >= emphasis_.size()) {
        return {};
    }
    // The row is centred across the widget; each dot's x adds the widths of those before it plus
    // the spacing.
    double x = (width() - rowWidth()) / 2;
    for (int i = 0; i < index; ++i) {
        x += dotSize + (currentWidth - dotSize) * std::max(0.0, emphasis_[i]->value()) + spacing;
    }
    const double w = dotSize + (currentWidth - dotSize) * std::max(0.0, emphasis_[index]->value());
    return {x, (height() - dotSize) / 2, w, dotSize};
}

QRectF PageDots::hitRect(int index) const {
    return dotRect(index).adjusted(-hitMargin, -hitMargin, hitMargin, hitMargin);
}

std::optional<NotchPage> PageDots::pageAt(const QPointF& pos) const {
    std::optional<NotchPage> best;
    // Neighbouring hit areas overlap (6 points of margin against 5 of spacing), so the dot whose
    // centre is nearest in x wins; on a tie the earlier dot stays, as the test is strict.
    double bestDistance = 0;
    for (int i = 0; i < pages_.size(); ++i) {
        if (!hitRect(i).contains(pos)) {
            continue;
        }
        const double distance = std::abs(dotRect(i).center().x() - pos.x());
        if (!best || distance < bestDistance) {
            best = pages_[i];
            bestDistance = distance;
        }
    }
    return best;
}

QSize PageDots::sizeHint() const {
    // The resting row: one wide dot, the others plain.
    const qsizetype n = pages_.size();
    // For 3 pages: 14 + 5 × 2 + 5 × 2 = 34, so the hint is ceil(34 + 12) = 46 by 17.
    const double row = n == 0 ? 0 : currentWidth + dotSize * (n - 1) + spacing * (n - 1);
    return {static_cast<int>(std::ceil(row + 2 * hitMargin)),
            static_cast<int>(std::ceil(dotSize + 2 * hitMargin))};
}

void PageDots::paintEvent(QPaintEvent*) {
    // Records what this paint shows, so the next spring frame compares against it.
    requested_ = drawnDots();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor wide = currentColor();
    const QColor plain = Palette::textTertiary();
    for (int i = 0; i < pages_.size(); ++i) {
        const QRectF dot = dotRect(i);
        QPainterPath path;
        // A corner radius of half the height turns each rectangle into a capsule, or a circle when
        // it is 5 × 5.
        path.addRoundedRect(dot, dotSize / 2, dotSize / 2);
        painter.fillPath(path, mixColors(plain, wide, emphasis_[i]->value()));
    }
}

void PageDots::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button selects; other buttons go to QWidget's handling.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (const auto page = pageAt(event->position())) {
        select(*page);
    }
}

void PageDots::select(NotchPage page) {
    if (onSelect_) {
        // The callback is copied before the call, so it may replace onSelect_ through setOnSelect
        // while it runs.
        const auto onSelect = onSelect_;
        onSelect(page);
    }
}

} // namespace quillmere
