#pragma once

#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/PlannerKit/TaskBucket.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

namespace quillmere {

class FadingScrollView;
class PlannerPage;
class PlannerTaskRow;
class PlannerSectionHeader;

// The planner's tasks tab: the open tasks in their sections and the tasks ticked off since the
// panel opened in a done group, or a placeholder before and without access. Rows and headers are
// kept by key, so a tick only updates what it changes.
class PlannerTasksTab : public QWidget {
    Q_OBJECT

public:
    enum class Shown { unknown, noAccess, empty, list };

    explicit PlannerTasksTab(PlannerPage& page, QWidget* parent = nullptr);

    void refresh();

    Shown shown() const { return shown_; }
    // The placeholder's texts (title and hint), or the no-access text.
    QStringList placeholderTexts() const;
    // Headers and rows in list order.
    QList<QWidget*> items() const { return order_; }
    QList<PlannerTaskRow*> rows() const;
    QList<PlannerSectionHeader*> headers() const;
    PlannerTaskRow* row(const QString& taskID, bool done) const;

private:
    PlannerPage& page_;
    QWidget* placeholder_ = nullptr;
    FadingScrollView* list_ = nullptr;
    QWidget* column_ = nullptr;
    QHash<QString, QWidget*> items_; // by "header:", "open:" or "done:" and an id
    QList<QWidget*> order_;
    Shown shown_ = Shown::unknown;
};

// A section's title line.
class PlannerSectionHeader : public QWidget {
    Q_OBJECT

public:
    explicit PlannerSectionHeader(QWidget* parent = nullptr);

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

private:
    QString title_;
    bool danger_ = false;
    bool first_ = false;
};

// One task: check button, priority mark, title (or the refusal), due label.
class PlannerTaskRow : public QWidget {
    Q_OBJECT

public:
    PlannerTaskRow(PlannerPage& page, QWidget* parent = nullptr);

    // Repaints only on a change.
    void set(const NotchTask& task, bool done, bool lists, Date now, const LocalCalendar& calendar);

    QString key() const;
    const NotchTask& task() const { return task_; }
    bool isDone() const { return done_; }
    bool isHovered() const;
    bool isFlashing() const;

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
    PlannerPage& page_;
    NotchTask task_;
    bool done_ = false;
    bool lists_ = false;
    std::optional<QString> due_;
    bool overdue_ = false;
    QAbstractButton* check_ = nullptr;
};

} // namespace quillmere
