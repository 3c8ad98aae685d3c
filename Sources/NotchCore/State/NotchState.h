#pragma once

#include "NotchCore/Geometry/NotchMetrics.h"
#include "NotchCore/State/NotchMode.h"
#include "NotchCore/State/NotchPage.h"

#include <QList>
#include <QObject>
#include <QSizeF>

#include <functional>
#include <optional>

namespace quillmere {

class Appearance;

// What the notch panel is doing: the screen geometry it sits on, its mode, the page shown, the
// enabled pages, the extra width of the live activity and the height of an overlay (the device
// panel). It derives the size the window draws and the notch shape's bottom corner radius.
//
// Outside `expanded` the mode is `activity` exactly when the activity width is above 0. Fields
// change only through the operations below; each emits its <field>Changed() on a real change,
// after every field of the operation is updated, and `sizesChanged()` whenever a value behind the
// sizes or the radius changed (also the appearance's scale, density or corner). The layout
// callback runs last. Main thread only.
class NotchState final : public QObject {
    Q_OBJECT

public:
    // Told the mode after every change that moves or resizes the window.
    using LayoutHandler = std::function<void(NotchMode)>;

    // `appearance` supplies the start page, page wrapping, scale, density and corner style and
    // must outlive the state.
    NotchState(const NotchMetrics& metrics, const Appearance& appearance,
               QObject* parent = nullptr);

    const NotchMetrics& metrics() const { return metrics_; }
    NotchMode mode() const { return mode_; }
    NotchPage page() const { return page_; }
    // Always in canonical order without repeats; may be empty.
    const QList<NotchPage>& pages() const { return pages_; }
    // Set by the window while it settles after it was first shown.
    bool isWarmingUp() const { return isWarmingUp_; }
    void setIsWarmingUp(bool value);
    // Never negative.
    double activityWidth() const { return activityWidth_; }
    std::optional<double> overlayHeight() const { return overlayHeight_; }

    // The position of `page` in `pages`, 0 when it is not there.
    int pageIndex() const;
    // The notch, widened by the activity width in `activity` mode.
    QSizeF closedSize() const;
    // The open panel: the scale's width; the overlay height, or the page's scaled content height,
    // below the notch.
    QSizeF expandedSize() const;
    QSizeF currentSize() const;
    double cornerRadius() const;

    // Opens the panel on `page` when it is given and enabled; without a page, on the start page
    // when that is enabled; otherwise on the current page. Opening an open panel only changes
    // the page.
    void expand(std::optional<NotchPage> page = std::nullopt);
    // From `expanded` to `activity` or `closed` by the activity width; nothing otherwise.
    void collapse();
    void toggle();

    // Shows an enabled page; nothing for a page that is not enabled or already shown.
    void select(NotchPage page);
    // Whether the page moved.
    bool selectPage(int index);
    // Moves by `by` pages, wrapping when the appearance says so, else stopping at the ends.
    // Whether the page moved.
    bool advancePage(int by);
    // The index `by` steps from `from` among `count` entries, wrapped or clamped. A count of 0 or
    // less has no entries to step through and gives `from` back.
    static int step(int from, int by, int count, bool wraps);

    // Keeps the given pages in canonical order. When the shown page goes, the first remaining one
    // is shown; an empty list keeps the page and the mode.
    void setPages(const QList<NotchPage>& pages);
    // Negative and non-finite widths count as 0.
    void setActivityWidth(double width);
    void setOverlayHeight(std::optional<double> height);
    void updateMetrics(const NotchMetrics& metrics);

    const LayoutHandler& onLayoutChange() const { return onLayoutChange_; }
    // Replaces the handler; whoever chains a handler reads the old one first and calls it.
    void setOnLayoutChange(LayoutHandler handler) { onLayoutChange_ = std::move(handler); }

signals:
    void metricsChanged();
    void modeChanged();
    void pageChanged();
    void pagesChanged();
    void isWarmingUpChanged();
    void activityWidthChanged();
    void overlayHeightChanged();
    // closedSize, expandedSize, currentSize or cornerRadius may read differently.
    void sizesChanged();

private:
    struct Fields {
        NotchMetrics metrics;
        NotchMode mode;
        NotchPage page;
        QList<NotchPage> pages;
        double activityWidth;
        std::optional<double> overlayHeight;
    };

    Fields fields() const;
    // Emits the signals of every field that differs from `before`.
    void publish(const Fields& before);
    void reportLayout();
    bool isEnabled(NotchPage page) const { return pages_.contains(page); }

    const Appearance& appearance_;
    NotchMetrics metrics_;
    NotchMode mode_ = NotchMode::closed;
    NotchPage page_ = NotchPage::player;
    QList<NotchPage> pages_;
    bool isWarmingUp_ = false;
    double activityWidth_ = 0;
    std::optional<double> overlayHeight_;
    LayoutHandler onLayoutChange_;
};

} // namespace quillmere
