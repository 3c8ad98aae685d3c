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
class PlannerListColumn;

// The planner's tasks tab: the open tasks in their sections and the tasks ticked off since the
// panel opened in a done group, or a placeholder before and without access. Rows and headers are
// kept by key, so a refresh only updates what it changes; a check-off the page makes moves the
// rows with the subtle motion (the row leaves one group fading out, enters the other fading in,
// the rows between slide).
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
    // Headers and rows in list order (not those fading out).
    QList<QWidget*> items() const { return order_; }
    QList<PlannerTaskRow*> rows() const;
    QList<PlannerSectionHeader*> headers() const;
    PlannerTaskRow* row(const QString& taskID, bool done) const;
    // Rows and headers still fading out after they left the list.
    QList<QWidget*> leavingItems() const;

private:
    Epoch epochAt(Date now);

    PlannerPage& page_;
    QWidget* placeholder_ = nullptr;
    FadingScrollView* list_ = nullptr;
    PlannerListColumn* column_ = nullptr;
    PlannerParts::FootLine* leftOut_ = nullptr;
    QHash<QString, QWidget*> items_; // by "header:", "open:" or "done:" and an id
    QList<QWidget*> order_;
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

} // namespace quillmere
