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

class AnimatedValue;
class Clock;
class Scheduler;
class ToolsChip;
class PillButton;
class PlannerTasksTab;
class PlannerDayTab;

// The planner page: a toolbar with one chip per planner tab, the open count or the find-an-hour
// button, and under it the tasks tab or the day tab. It keeps the page's view state: the hovered
// row (one on the whole page), the refused check-off and the "no hour today" flash, each flash
// cleared 1.4 s after the last refusal. A chip press cross-fades the tab content, a check-off moves
// its row, a booked or removed focus block fades in or out, the find-an-hour button cross-fades
// to and from "Часа сегодня нет", and hover backgrounds fade, all with the subtle motion on the
// page's clock. When it
// leaves the panel (the panel collapses, or the page is switched off) it lets the model forget the
// tasks ticked off meanwhile.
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

    // `clock` (monotonic time for the animations) must outlive the page; the system clock when
    // none is given.
    PlannerPage(AppModel& model, Scheduler& scheduler, const Clock* clock = nullptr,
                QWidget* parent = nullptr);
    ~PlannerPage() override;

    AppModel& model() const { return model_; }
    const Clock& clock() const { return clock_; }
    Scheduler& scheduler() const { return scheduler_; }
    // True while the page applies a change of its own (a check-off, a booked or removed block):
    // the rows move with the subtle motion then, while changes from elsewhere simply show.
    bool animatesChanges() const { return animatesChanges_; }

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
    // Removes a focus block (a row's remove button).
    void removeBlock(const QString& id);

    // The parts, for tests.
    QList<ToolsChip*> chips() const { return chips_; }
    // The open count as shown; empty when none shows.
    QString countText() const;
    PillButton* findHourButton() const { return findHour_; }
    // How far the find-an-hour button's label has come in after it changed, 0...1 (1 at rest).
    double findHourFade() const;
    PlannerTasksTab* tasksTab() const { return tasks_; }
    PlannerDayTab* dayTab() const { return day_; }
    // The tab content's cross-fade after a chip press: how far the new tab has come in, 0...1
    // (1 at rest), the tab fading out meanwhile, and what shows the two meanwhile.
    double tabFade() const;
    QWidget* leavingTab() const { return leavingTab_; }
    QWidget* tabPictures() const { return tabPictures_; }

signals:
    void hoveredChanged();
    void failedChanged();

private:
    // `animated`: the find-an-hour label changes with the subtle motion.
    void refreshToolbar(bool animated = false);
    void refreshChips();
    void restyle();
    void setFailed(std::optional<Flash> flash);
    void showTab(bool animated);
    void followTabFade();

    AppModel& model_;
    Scheduler& scheduler_;
    const Clock& clock_;
    QPointer<AppModel> weakModel_;
    QWidget* toolbar_ = nullptr;
    QWidget* content_ = nullptr;
    QList<ToolsChip*> chips_;
    QList<AppModel::PlannerTab> chipTabs_;
    QLabel* count_ = nullptr;
    PillButton* findHour_ = nullptr;
    PlannerTasksTab* tasks_ = nullptr;
    PlannerDayTab* day_ = nullptr;
    AnimatedValue* tabFade_ = nullptr;
    QWidget* leavingTab_ = nullptr;
    QWidget* tabPictures_ = nullptr; // laid over the hidden tabs while they cross-fade
    bool chipPressed_ = false;
    bool animatesChanges_ = false;

    std::optional<QString> hovered_;
    std::optional<Flash> failed_;
    std::optional<QUuid> noRoom_;
};

} // namespace quillmere
