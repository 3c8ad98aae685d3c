/*
 * Keeps the notch panel's state as a QObject and derives the sizes and corner radius the window
 * draws. Every mutator works the same way. It takes a Fields snapshot before touching anything and
 * changes its fields. Then publish compares the snapshot and emits per-field signals followed by
 * one sizesChanged, and finally reportLayout hands the mode to the layout callback. Taking the
 * snapshot first is what lets publish see every change. Appearance scale, density and corner
 * changes only re-emit sizesChanged; they do not run the layout callback.
 */
#include "NotchCore/State/NotchState.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillmere {

// Every page starts enabled, in canonical order. The shown page starts as player, which is
// therefore enabled.
NotchState::NotchState(const NotchMetrics& metrics, const Appearance& appearance, QObject* parent)
    : QObject(parent), appearance_(appearance), metrics_(metrics) {
    for (NotchPage page : allCases<NotchPage>()) {
        pages_ << page;
    }
    connect(&appearance_, &Appearance::scaleChanged, this, &NotchState::sizesChanged);
    connect(&appearance_, &Appearance::densityChanged, this, &NotchState::sizesChanged);
    connect(&appearance_, &Appearance::cornerChanged, this, &NotchState::sizesChanged);
}

// Not part of Fields, so this never emits sizesChanged or runs the layout callback.
void NotchState::setIsWarmingUp(bool value) {
    if (isWarmingUp_ == value) {
        return;
    }
    isWarmingUp_ = value;
    emit isWarmingUpChanged();
}

// With no pages enabled this also gives 0.
int NotchState::pageIndex() const {
    const auto index = pages_.indexOf(page_);
    return index < 0 ? 0 : static_cast<int>(index);
}

// In expanded mode the activity width is kept but not added here; collapse uses it later.
QSizeF NotchState::closedSize() const {
    QSizeF size = metrics_.notchSize();
    if (mode_ == NotchMode::activity) {
        size.rwidth() += activityWidth_;
    }
    return size;
}

// An overlay height wins over the page height even when pages exist. For example, an overlay of
// 104 under a notch 32 high gives a panel 136 high.
QSizeF NotchState::expandedSize() const {
    double content = 0;
    if (overlayHeight_) {
        content = *overlayHeight_;
    } else if (pages_.isEmpty()) {
        content = NotchLayout::emptyHeight(appearance_);
    } else {
        content = NotchLayout::contentHeight(page_, appearance_);
    }
    return {NotchLayout::panelWidth(appearance_), content + metrics_.notchRect.height()};
}

QSizeF NotchState::currentSize() const {
    return mode_ == NotchMode::expanded ? expandedSize() : closedSize();
}

double NotchState::cornerRadius() const {
    return mode_ == NotchMode::expanded ? NotchLayout::panelCornerRadius(appearance_)
                                        : NotchLayout::closedCornerRadius(appearance_);
}

// The given page takes precedence; only without one is the start page used. A wanted page that is
// disabled leaves page_ unchanged. Expanding an already open panel on the same page emits nothing
// and skips the callback.
void NotchState::expand(std::optional<NotchPage> page) {
    const Fields before = fields();
    const std::optional<NotchPage> wanted = page ? page : quillmere::page(appearance_.startPage());
    if (wanted && isEnabled(*wanted)) {
        page_ = *wanted;
    }
    const bool wasExpanded = mode_ == NotchMode::expanded;
    mode_ = NotchMode::expanded;
    publish(before);
    // An open panel that changes its page changes its height and hit area too.
    if (!wasExpanded || page_ != before.page) {
        reportLayout();
    }
}

// The activity width picks the target, keeping `activity` mode exactly when that width is above 0.
void NotchState::collapse() {
    if (mode_ != NotchMode::expanded) {
        return;
    }
    const Fields before = fields();
    mode_ = activityWidth_ > 0 ? NotchMode::activity : NotchMode::closed;
    publish(before);
    reportLayout();
}

void NotchState::toggle() {
    if (mode_ == NotchMode::expanded) {
        collapse();
    } else {
        expand();
    }
}

// The closed size does not depend on the page, so the layout callback runs only while the panel is
// open.
void NotchState::select(NotchPage page) {
    if (!isEnabled(page) || page == page_) {
        return;
    }
    const Fields before = fields();
    page_ = page;
    publish(before);
    if (mode_ == NotchMode::expanded) {
        reportLayout();
    }
}

// Any entry of pages_ is enabled, so once the index is in range and differs from the shown page,
// select always moves.
bool NotchState::selectPage(int index) {
    if (index < 0 || index >= pages_.size() || pages_[index] == page_) {
        return false;
    }
    select(pages_[index]);
    return true;
}

// A list of fewer than two pages has nowhere to move to.
bool NotchState::advancePage(int by) {
    const auto current = pages_.indexOf(page_);
    if (by == 0 || pages_.size() < 2 || current < 0) {
        return false;
    }
    const int from = static_cast<int>(current);
    const int target = step(from, by, static_cast<int>(pages_.size()), appearance_.wrapsPages());
    if (target == from) {
        return false;
    }
    select(pages_[target]);
    return true;
}

// When wrapping, -1 from 0 among 9 gives ((-1 % 9) + 9) % 9 = 8. When clamping, 8 + 3 among 9
// clamps to 8, which equals `from`, so advancePage reports no move.
int NotchState::step(int from, int by, int count, bool wraps) {
    if (count <= 0) {
        return from;
    }
    // Wide enough that no pair of ints overflows.
    const std::int64_t target = std::int64_t{from} + by;
    if (wraps) {
        return static_cast<int>(((target % count) + count) % count);
    }
    return static_cast<int>(std::clamp<std::int64_t>(target, 0, count - 1));
}

// Walking the canonical cases drops repeats and unknown order. For example, {notes, player, notes}
// becomes {player, notes}. Any real change runs the layout callback, even while closed.
void NotchState::setPages(const QList<NotchPage>& pages) {
    QList<NotchPage> kept;
    for (NotchPage page : allCases<NotchPage>()) {
        if (pages.contains(page)) {
            kept << page;
        }
    }
    if (kept == pages_) {
        return;
    }
    const Fields before = fields();
    pages_ = kept;
    if (!pages_.isEmpty() && !pages_.contains(page_)) {
        page_ = pages_.first();
    }
    publish(before);
    reportLayout();
}

// NaN, infinities and negatives all store 0. While expanded the mode is left alone, and collapse
// applies the new width later.
void NotchState::setActivityWidth(double width) {
    const double stored = std::isfinite(width) && width >= 0 ? width : 0;
    if (stored == activityWidth_) {
        return;
    }
    const Fields before = fields();
    activityWidth_ = stored;
    if (mode_ != NotchMode::expanded) {
        mode_ = stored > 0 ? NotchMode::activity : NotchMode::closed;
    }
    publish(before);
    reportLayout();
}

// Going from none to a value, or back, counts as a change.
void NotchState::setOverlayHeight(std::optional<double> height) {
    if (height == overlayHeight_) {
        return;
    }
    const Fields before = fields();
    overlayHeight_ = height;
    publish(before);
    if (mode_ == NotchMode::expanded) {
        reportLayout();
    }
}

void NotchState::updateMetrics(const NotchMetrics& metrics) {
    if (metrics == metrics_) {
        return;
    }
    const Fields before = fields();
    metrics_ = metrics;
    publish(before);
    reportLayout();
}

// isWarmingUp_ is left out, so it never feeds publish.
NotchState::Fields NotchState::fields() const {
    return {metrics_, mode_, page_, pages_, activityWidth_, overlayHeight_};
}

// sizesChanged fires at most once and after every field signal. Any listed field change triggers
// it, mode included.
void NotchState::publish(const Fields& before) {
    bool sizes = false;
    if (!(before.metrics == metrics_)) {
        emit metricsChanged();
        sizes = true;
    }
    if (before.mode != mode_) {
        emit modeChanged();
        sizes = true;
    }
    if (before.page != page_) {
        emit pageChanged();
        sizes = true;
    }
    if (before.pages != pages_) {
        emit pagesChanged();
        sizes = true;
    }
    if (before.activityWidth != activityWidth_) {
        emit activityWidthChanged();
        sizes = true;
    }
    if (before.overlayHeight != overlayHeight_) {
        emit overlayHeightChanged();
        sizes = true;
    }
    if (sizes) {
        emit sizesChanged();
    }
}

void NotchState::reportLayout() {
    if (onLayoutChange_) {
        // A copy, so that a handler which replaces itself is not destroyed while it runs.
        const LayoutHandler handler = onLayoutChange_;
        // Runs after publish, so a handler already sees every signal of the change.
        handler(mode_);
    }
}

} // namespace quillmere
