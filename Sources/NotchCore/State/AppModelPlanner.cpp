// The central model's calendar queries and planner operations.
#include "NotchCore/PlannerKit/DayPlan.h"
#include "NotchCore/PlannerKit/FocusBlockStore.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <algorithm>

namespace quillmere {

namespace {

bool hasID(const NotchTask& task, const QString& id) {
    return task.id == id;
}

} // namespace

// ---- Calendar.

QList<NotchEvent> AppModel::events(Date day) const {
    // The day's bounds are worked out once: a calendar lookup per event made a tick of the
    // calendar page cost milliseconds per thousand events.
    const LocalCalendar calendar = LocalCalendar::current();
    const std::optional<Date> first = calendar.startOfDay(day);
    const std::optional<Date> next = calendar.startOfNextDay(day);
    QList<NotchEvent> out;
    // If the calendar cannot give a day's bounds, the day has no events.
    if (!first || !next) {
        return out;
    }
    for (const NotchEvent& event : events_) {
        // The range is half-open and tests the start only. An event starting exactly at the next
        // midnight belongs to the next day, and one carried over from the day before is left out.
        if (*first <= event.start && event.start < *next) {
            out.append(event);
        }
    }
    // Stable, so events with the same start keep their order from events_.
    std::stable_sort(out.begin(), out.end(),
                     [](const NotchEvent& a, const NotchEvent& b) { return a.start < b.start; });
    return out;
}

std::optional<NotchEvent> AppModel::ongoingEvent() const {
    // An all-day event is shown as the day's own line, never as what is happening now.
    for (const NotchEvent& event : events_) {
        // An event without an end is never ongoing. The end is exclusive: at 10:00, an event
        // ending at 10:00 is no longer current.
        if (!event.isAllDay && event.end && event.start <= tick_ && tick_ < *event.end) {
            // The first match in events_ order wins when several overlap.
            return event;
        }
    }
    return std::nullopt;
}

// ---- Planner.

QList<NotchTask> AppModel::openTasks() const {
    QList<NotchTask> out;
    for (const NotchTask& task : tasks_) {
        // A task counts as done when any completed task shares its id, whatever its own
        // isCompleted says.
        const bool ticked =
            std::any_of(completedTasks_.cbegin(), completedTasks_.cend(),
                        [&task](const NotchTask& done) { return hasID(done, task.id); });
        if (!ticked) {
            out.append(task);
        }
    }
    return out;
}

QList<TaskSection> AppModel::taskSections() const {
    return DayPlan::sections(openTasks(), tick_, LocalCalendar::current());
}

QList<DaySlot> AppModel::daySlots() const {
    // Recomputed from the live lists and tick_ on every call; nothing is cached.
    return DayPlan::timeline(events_, openTasks(), focusBlocks_, tick_, LocalCalendar::current());
}

QList<DaySlot> AppModel::freeSlots() const {
    // Builds the whole timeline again through daySlots() before looking for gaps of at least
    // DayPlan::minimumFree.
    return DayPlan::free(daySlots(), tick_, LocalCalendar::current(), DayPlan::minimumFree);
}

bool AppModel::toggleTask(const QString& id) {
    const auto isThis = [&id](const NotchTask& task) { return hasID(task, id); };
    const auto ticked = std::find_if(completedTasks_.cbegin(), completedTasks_.cend(), isThis);
    // A task already ticked is reopened.
    if (ticked != completedTasks_.cend()) {
        if (!taskCompleteHandler) {
            return false;
        }
        NotchTask reopened = *ticked;
        const auto handler = taskCompleteHandler;
        // The handler decides first; if it fails, both lists stay as they were.
        if (!handler(id, false)) {
            return false;
        }
        reopened.isCompleted = false;
        modifyCompletedTasks([&isThis](QList<NotchTask>& tasks) { tasks.removeIf(isThis); });
        // Any stale copy in tasks_ is dropped before the reopened task is appended, so it appears
        // once, at the end.
        modifyTasks([&](QList<NotchTask>& tasks) {
            tasks.removeIf(isThis);
            tasks.append(reopened);
        });
        return true;
    }
    const auto open = std::find_if(tasks_.cbegin(), tasks_.cend(), isThis);
    // An unknown id, or no handler, leaves everything unchanged.
    if (open == tasks_.cend() || !taskCompleteHandler) {
        return false;
    }
    NotchTask done = *open;
    const auto handler = taskCompleteHandler;
    if (!handler(id, true)) {
        return false;
    }
    done.isCompleted = true;
    // The task moves from the open list to the end of the completed list.
    modifyTasks([&isThis](QList<NotchTask>& tasks) { tasks.removeIf(isThis); });
    modifyCompletedTasks([&done](QList<NotchTask>& tasks) { tasks.append(done); });
    return true;
}

void AppModel::forgetCompletedTasks() {
    setCompletedTasks({});
}

std::optional<FocusBlock> AppModel::proposeFocusBlock(double duration) {
    const QString title = L10n::text("planner.focus.title", "Фокус");
    // A fresh id in upper case without braces.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const std::optional<FocusBlock> block = DayPlan::proposeBlock(freeSlots(), duration, title, id);
    // Null when no free slot fits the duration.
    if (!block) {
        return std::nullopt;
    }
    QList<FocusBlock> blocks = focusBlocks_;
    blocks.append(*block);
    // The stored list goes through pruning against tick_, but the caller still gets the proposed
    // block as built.
    setFocusBlocks(FocusBlockStore::pruned(blocks, tick_, LocalCalendar::current()));
    // The handler gets the list as it stands after the store.
    call(focusBlocksHandler, focusBlocks_);
    return block;
}

void AppModel::removeFocusBlock(const QString& id) {
    const auto isThis = [&id](const FocusBlock& block) { return block.id == id; };
    // An unknown id changes nothing and does not call the handler.
    if (std::none_of(focusBlocks_.cbegin(), focusBlocks_.cend(), isThis)) {
        return;
    }
    modifyFocusBlocks([&isThis](QList<FocusBlock>& blocks) { blocks.removeIf(isThis); });
    call(focusBlocksHandler, focusBlocks_);
}

} // namespace quillmere
