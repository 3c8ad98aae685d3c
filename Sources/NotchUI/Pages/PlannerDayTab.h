#pragma once

#include "NotchCore/CalendarKit/NotchEvent.h"
#include "NotchCore/PlannerKit/DaySlot.h"
#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchUI/Pages/PlannerPageParts.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere {

class AnimatedValue;
class DayStrip;
class FadingScrollView;
class PlannerPage;
class PlannerListColumn;
class PlannerBlockRow;

// The planner's day tab: today's all-day events as capsules (three at most), the day strip, what
// is on now and what comes next, and the focus blocks that have not ended, each removable. Above
// the blocks a warning while calendar access is denied; without blocks a hint. A block the page
// books or removes fades in or out with the subtle motion while the rows below slide; blocks that
// come or go otherwise (another day, the clock passing their end) simply show or vanish.
class PlannerDayTab : public QWidget {
    Q_OBJECT

public:
    explicit PlannerDayTab(PlannerPage& page, QWidget* parent = nullptr);

    // Reads the model again.
    void refresh();
    // The model's tick moved: within one day only the strip, now and next and the list of
    // blocks follow it; the timeline and the all-day row are kept.
    void tick();

    // What the tab shows, for tests.
    QStringList allDayTitles() const { return allDay_; }
    DayStrip* strip() const { return strip_; }
    std::optional<DaySlot> currentSlot() const { return current_; }
    std::optional<DaySlot> nextSlot() const { return next_; }
    // The now-and-next line's texts in order ("Следом", time, title; or the clear text).
    QStringList nowAndNextTexts() const;
    QList<PlannerBlockRow*> blockRows() const { return order_; }
    bool showsWarning() const;
    bool showsHint() const;
    // The hint, while it shows or fades in.
    PlannerListItem* hint() const { return hint_; }
    // Rows and hints still fading out after they left the list.
    QList<QWidget*> leavingItems() const;

private:
    // What moves with the clock; `animated` for a change the page made.
    void follow(Date now, bool animated);

    PlannerPage& page_;
    PlannerParts::DayMemo days_;
    std::optional<PlannerParts::DayMemo::Day> day_;
    QList<DaySlot> timeline_;
    QWidget* allDayRow_ = nullptr;
    DayStrip* strip_ = nullptr;
    QWidget* nowNext_ = nullptr;
    FadingScrollView* list_ = nullptr;
    PlannerListColumn* column_ = nullptr;
    PlannerListItem* warning_ = nullptr;
    PlannerListItem* hint_ = nullptr;
    QHash<QString, PlannerBlockRow*> rows_; // by block id
    QList<PlannerBlockRow*> order_;
    QStringList allDay_;
    std::optional<DaySlot> current_;
    std::optional<DaySlot> next_;
};

// One focus block: bar, title and time range, and the remove button shown while hovered. The
// stronger background and the button fade in and out with the subtle motion.
class PlannerBlockRow : public PlannerListItem {
    Q_OBJECT

public:
    PlannerBlockRow(PlannerPage& page, QWidget* parent = nullptr);

    void set(const FocusBlock& block);
    const FocusBlock& block() const { return block_; }
    QString key() const;
    bool isHovered() const;
    // How far the hovered look has come in, 0...1.
    double hoverShare() const;
    QString rangeText() const { return range_; }
    QAbstractButton* removeButton() const { return remove_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followHover();

    PlannerPage& page_;
    FocusBlock block_;
    QString range_;
    // Title and range laid out for the width; dropped when they, the width or the look change.
    mutable std::optional<std::pair<PlannerParts::LaidText, PlannerParts::LaidText>> laid_;
    bool hovered_ = false;
    AnimatedValue* hover_;
    QAbstractButton* remove_ = nullptr;
};

} // namespace quillmere
