#pragma once

#include "NotchCore/State/NotchPage.h"

#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace quillmere {

class AnimatedValue;
class Clock;
class FrameTicker;

// The row of dots under the pages: one per enabled page, the current one a wide capsule. A click
// on a dot (or within 6 points of it) selects its page, the current one included. When the page
// changes, the wide dot shrinks while the new one widens, on the page spring. The widget is the
// row grown by those 6 points on every side, so the outer dots keep their whole hit area.
class PageDots : public QWidget {
    Q_OBJECT

public:
    static constexpr double dotSize = 5;       // height, and width of a plain dot
    static constexpr double currentWidth = 14; // width of the current page's dot
    static constexpr double spacing = 5;
    static constexpr double hitMargin = 6;

    // `clock` (monotonic time, for the springs) must outlive the dots; the system clock when
    // none is given.
    PageDots(NotchPage current, const QList<NotchPage>& pages,
             std::function<void(NotchPage)> onSelect, QWidget* parent = nullptr,
             const Clock* clock = nullptr);

    NotchPage current() const { return current_; }
    QList<NotchPage> pages() const { return pages_; }
    void setCurrent(NotchPage current);
    void setPages(const QList<NotchPage>& pages);
    void setOnSelect(std::function<void(NotchPage)> onSelect) { onSelect_ = std::move(onSelect); }

    // Each dot's frame now, and the area that selects it, in widget coordinates.
    QRectF dotRect(int index) const;
    QRectF hitRect(int index) const;
    // The page a click at `pos` selects, if any: the nearest dot whose hit area holds it.
    std::optional<NotchPage> pageAt(const QPointF& pos) const;

    QSize sizeHint() const override;

    // What a click on the dot of `page` does: tells `onSelect`.
    void select(NotchPage page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildDots();
    double rowWidth() const;
    // Each dot as drawn: its left edge and width in 64ths of a device pixel and its colour.
    QList<qint64> drawnDots() const;
    // A frame of the dots' springs repaints only what moves by a visible amount.
    void emphasisChanged();

    NotchPage current_;
    QList<NotchPage> pages_;
    std::function<void(NotchPage)> onSelect_;
    FrameTicker* ticker_;            // steps the dots together: one repaint a frame
    QList<AnimatedValue*> emphasis_; // 1 for the current page's dot, 0 for the others
    QList<qint64> requested_;        // the dots as last asked to be drawn
};

} // namespace quillmere
