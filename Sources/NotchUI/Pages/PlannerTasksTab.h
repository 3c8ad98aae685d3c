#pragma once

#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/PlannerKit/TaskBucket.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchUI/Pages/PlannerPageParts.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace quillmere {

class AnimatedValue;
class FadingScrollView;
class PlannerPage;
class PlannerTaskRow;
class PlannerSectionHeader;
class PlannerTasksColumn;

// The planner's tasks tab: the open tasks in their sections and the tasks ticked off since the
// panel opened in a done group, or a placeholder before and without access. The list's headers
// and rows all have their place worked out from their heights, but only those in view (or still
// moving) have widgets: they are made, moved and dropped as the view scrolls, kept by key, and a
// refresh re-binds only the ones whose task changed. A check-off the page makes moves the rows
// with the subtle motion (the row leaves one group fading out, enters the other fading in, the
// rows between slide).
class PlannerTasksTab : public QWidget {
    Q_OBJECT

public:
    enum class Shown { unknown, noAccess, empty, list };

    // What of the clock the tab shows: the day of now (due labels, sections) and how many timed
    // tasks are past due (overdue marks). Between two moments with the same epoch a tick
    // changes nothing on the tab.
    struct Epoch {
        PlannerParts::DayMemo::Day day;
        qsizetype pastDue = 0;
        friend bool operator==(const Epoch&, const Epoch&) = default;
    };

    explicit PlannerTasksTab(PlannerPage& page, QWidget* parent = nullptr);

    // Reads the model again.
    void refresh();
    // The model's tick moved: refreshes only when the epoch changed.
    void tick();

    Shown shown() const { return shown_; }
    // The placeholder's texts (title and hint), or the no-access text.
    QStringList placeholderTexts() const;
    // The line that says tasks were left out; empty while it is hidden.
    QString leftOutText() const;
    // Headers and rows that have widgets now, in list order (not those fading out).
    QList<QWidget*> items() const;
    QList<PlannerTaskRow*> rows() const;
    QList<PlannerSectionHeader*> headers() const;
    PlannerTaskRow* row(const QString& taskID, bool done) const;
    // Rows and headers still fading out after they left the list.
    QList<QWidget*> leavingItems() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A header or a task of the list, whether it has a widget or not.
    struct Line {
        QString key; // "header:", "open:" or "done:" and an id
        bool isHeader = false;
        QString title; // a header's
        bool danger = false;
        bool first = false;
        NotchTask task; // a row's
        bool done = false;
    };

    Epoch epochAt(Date now);
    // Makes, moves, re-binds and drops widgets for the part of the list in view. With
    // `animated`, kept widgets slide to their new places and a line that was in the list and
    // comes into view slides in from `oldTops`' place for it.
    void place(bool animated = false, const QHash<QString, int>& oldTops = {});
    void bind(PlannerListItem* item, const Line& line);
    PlannerListItem* make(const Line& line);

    PlannerPage& page_;
    QWidget* placeholder_ = nullptr;
    FadingScrollView* list_ = nullptr;
    PlannerTasksColumn* column_ = nullptr;
    PlannerParts::FootLine* leftOut_ = nullptr;
    std::vector<Line> lines_;
    // Top of every line and, last, the end of the list.
    std::vector<int> tops_;
    QHash<QString, qsizetype> index_;        // line by key
    QHash<QString, PlannerListItem*> items_; // the widgets there are, by key
    bool placing_ = false;
    bool lists_ = false;
    Date now_ = 0;
    std::optional<LocalCalendar> calendar_;
    Shown shown_ = Shown::unknown;
    Epoch epoch_;
    PlannerParts::DayMemo days_;
    std::vector<Date> timedDues_; // sorted
};

// A section's title line.
class PlannerSectionHeader : public PlannerListItem {
    Q_OBJECT

public:
    PlannerSectionHeader(const PlannerPage& page, QWidget* parent = nullptr);

    // `danger`: the overdue tint; `first`: no room above.
    void set(const QString& title, bool danger, bool first);
    QString title() const { return title_; }
    bool isDanger() const { return danger_; }
    bool isFirst() const { return first_; }
    QColor tint() const;
    double topMargin() const;

    QSize sizeHint() const override;
    static int heightFor(bool first);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString title_;
    mutable std::optional<QString> shown_; // the title elided to the width
    bool danger_ = false;
    bool first_ = false;
};

// One task: check button, priority mark, title (or the refusal), due label.
class PlannerTaskRow : public PlannerListItem {
    Q_OBJECT

public:
    PlannerTaskRow(PlannerPage& page, QWidget* parent = nullptr);

    // Repaints only on a change. `epoch` is the tab's epoch of `now`: while it and the task stay
    // the same, the due label and the overdue mark do too.
    void set(const NotchTask& task, bool done, bool lists, Date now, const LocalCalendar& calendar,
             const PlannerTasksTab::Epoch& epoch);

    QString key() const;
    const NotchTask& task() const { return task_; }
    bool isDone() const { return done_; }
    bool isHovered() const;
    bool isFlashing() const;
    // How far the hover background has come in, 0...1.
    double hoverShare() const;

    // What the row draws, for tests.
    QString titleShown() const;
    QColor titleColor() const;
    bool isStruck() const;
    std::optional<QString> markShown() const;
    std::optional<QString> dueShown() const { return done_ ? std::nullopt : due_; }
    QColor dueColor() const;
    QAbstractButton* checkButton() const { return check_; }

    QSize sizeHint() const override;
    static int rowHeight();
    // The blank below the content of a row (and at least below a header's title).
    static double footGap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The row's texts laid out for its width, kept until the texts, the width or the look
    // change.
    struct Layout {
        bool valid = false;
        PlannerParts::LaidText due;
        double dueWidth = 0;
        PlannerParts::LaidText mark;
        double markWidth = 0;
        PlannerParts::LaidText title; // elided
        double titleX = 0;
        double titleRoom = 0;
        double titleWidth = 0;
    };
    const Layout& layout() const;
    void invalidate();
    void followHover();
    void followFlash();

    PlannerPage& page_;
    NotchTask task_;
    bool done_ = false;
    bool lists_ = false;
    std::optional<QString> due_;
    bool overdue_ = false;
    std::optional<PlannerTasksTab::Epoch> epoch_;
    bool hovered_ = false;
    bool flashing_ = false;
    AnimatedValue* hover_;
    mutable Layout layout_;
    QAbstractButton* check_ = nullptr;
};

// The tasks tab's column: as high as the whole list (or as low as an item still fading out after
// it left); the tab places the widgets in it.
class PlannerTasksColumn final : public QWidget {
    Q_OBJECT

public:
    PlannerTasksColumn();

    void setListHeight(int height);
    // Takes up a leaving item that is gone.
    void fit();

    QSize sizeHint() const override { return {200, height_}; }
    QSize minimumSizeHint() const override { return {0, height_}; }

signals:
    void widthChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int listHeight_ = 0;
    int height_ = 0;
};

} // namespace quillmere
