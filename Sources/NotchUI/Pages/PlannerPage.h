#pragma once

#include "NotchCore/PlannerKit/FocusBlock.h"
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/State/AppModel.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;

namespace quillmere {

class Scheduler;
class ToolsChip;
class PillButton;
class PlannerTasksTab;
class PlannerDayTab;

// The planner page: a toolbar with one chip per planner tab, the open count or the find-an-hour
// button, and under it the tasks tab or the day tab. It keeps the page's view state: the hovered
// row (one on the whole page), the refused check-off and the "no hour today" flash, each flash
// cleared 1.4 s after the last refusal. When it leaves the panel (the panel collapses, or the
// page is switched off) it lets the model forget the tasks ticked off meanwhile.
class PlannerPage : public QWidget {
    Q_OBJECT

public:
    // A refused check-off: the task and a token that tells one refusal from the next.
    struct Flash {
        QString id;
        QUuid token;
        friend bool operator==(const Flash&, const Flash&) = default;
    };

    static constexpr double flashSeconds = 1.4;

    PlannerPage(AppModel& model, Scheduler& scheduler, QWidget* parent = nullptr);
    ~PlannerPage() override;

    AppModel& model() const { return model_; }

    // View state.
    const std::optional<QString>& hovered() const { return hovered_; }
    const std::optional<Flash>& failed() const { return failed_; }
    const std::optional<QUuid>& noRoom() const { return noRoom_; }

    // A row's pointer entered (`inside`) or left it. Leaving clears the key only while it is
    // still this row's: the next row may have been entered first.
    void hover(const QString& key, bool inside);
    // Books a one-hour focus block, or shows "Часа сегодня нет" for 1.4 s.
    void findHour();
    // Ticks an open task off or reopens a done one; a refusal shows on its row for 1.4 s.
    void toggle(const NotchTask& task);

    // The parts, for tests.
    QList<ToolsChip*> chips() const { return chips_; }
    // The open count as shown; empty when none shows.
    QString countText() const;
    PillButton* findHourButton() const { return findHour_; }
    PlannerTasksTab* tasksTab() const { return tasks_; }
    PlannerDayTab* dayTab() const { return day_; }

signals:
    void hoveredChanged();
    void failedChanged();

private:
    void refreshToolbar();
    void refreshChips();
    void restyle();
    void setFailed(std::optional<Flash> flash);

    AppModel& model_;
    Scheduler& scheduler_;
    QPointer<AppModel> weakModel_;
    QWidget* toolbar_ = nullptr;
    QList<ToolsChip*> chips_;
    QList<AppModel::PlannerTab> chipTabs_;
    QLabel* count_ = nullptr;
    PillButton* findHour_ = nullptr;
    PlannerTasksTab* tasks_ = nullptr;
    PlannerDayTab* day_ = nullptr;

    std::optional<QString> hovered_;
    std::optional<Flash> failed_;
    std::optional<QUuid> noRoom_;
};

} // namespace quillmere
