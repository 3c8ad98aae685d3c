/*
 * Adapts the generic folder feed to the reminder service. The constructor wraps a TaskReader's
 * read in the feed's read callback and forwards the feed's change, left-out and access callbacks
 * to this service's own, any of which may be unset. The control methods pass straight to the feed.
 * setCompleted writes a check-off through TaskCheckOff and maps its outcome to true or false.
 */
#include "NotchCore/PlannerKit/VdirReminderService.h"

#include "NotchCore/CalendarKit/VdirFeed.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/PlannerKit/TaskReader.h"
#include "NotchCore/Support/Log.h"

namespace quillmere {

VdirReminderService::VdirReminderService(Setup setup) : clock_(setup.clock) {
    // Kept alive by the read lambda the feed stores; a null setup.files gives the reader a file
    // reader of its own.
    auto reader = std::make_shared<TaskReader>(setup.files);
    auto calendar = setup.calendar;
    using Feed = VdirFeed<NotchTask>;
    Feed::Texts texts{&Log::planner,
                      QStringLiteral("Доступ к папке задач: %1"),
                      QStringLiteral("Доступа к папке задач нет"),
                      QStringLiteral("Папка задач: доступа нет"),
                      QStringLiteral("Открытых задач в папке задач: %1"),
                      QStringLiteral("Папка задач не прочиталась, список оставлен прежним")};
    // The date argument is unused; the calendar is fetched anew on each read, so a change of zone
    // reaches the reader's cache check.
    auto read = [reader, calendar](const QString& root, Date) -> std::optional<Feed::Read> {
        auto result = reader->read(root, calendar ? calendar() : LocalCalendar::current());
        if (!result) {
            return std::nullopt;
        }
        return Feed::Read{std::move(result->tasks), std::move(result->folders), result->skipped,
                          result->leftOut};
    };
    feed_ = std::make_unique<Feed>(Feed::Setup{std::move(setup.root), setup.scheduler, setup.clock,
                                               std::move(setup.makeWatcher), 0,
                                               std::move(setup.candidates)},
                                   std::move(texts), std::move(read), "reminders");
    feed_->onChange = [this](const QList<NotchTask>& tasks) {
        if (onChange) {
            // Called through a copy so that a handler that replaces onChange does not destroy the
            // function it is running in; the same holds for the two callbacks below.
            const auto call = onChange;
            call(tasks);
        }
    };
    feed_->onLeftOut = [this](int leftOut) {
        if (onLeftOut) {
            const auto call = onLeftOut;
            call(leftOut);
        }
    };
    feed_->onAccess = [this](std::optional<bool> granted) {
        if (onAccess) {
            const auto call = onAccess;
            // No answer yet (nullopt) maps to unknown, true to granted, false to denied.
            call(!granted   ? ReminderAccess::unknown
                 : *granted ? ReminderAccess::granted
                            : ReminderAccess::denied);
        }
    };
}

VdirReminderService::~VdirReminderService() = default;

void VdirReminderService::start() {
    feed_->start();
}
void VdirReminderService::stop() {
    feed_->stop();
}
void VdirReminderService::recheck() {
    feed_->recheck();
}
bool VdirReminderService::isAuthorized() const {
    return feed_->isAuthorized();
}
void VdirReminderService::reload() {
    feed_->reload();
}
void VdirReminderService::reloadSoon() {
    feed_->reloadSoon();
}
void VdirReminderService::settle() {
    feed_->settle();
}

bool VdirReminderService::setCompleted(const QString& taskID, bool completed) {
    // Without access to the root nothing is written.
    if (!feed_->isAuthorized()) {
        return false;
    }
    // The folders' watch brings the debounced re-read that follows a write.
    switch (TaskCheckOff::apply(feed_->root(), taskID, completed, clock_.now())) {
    // Unchanged also counts as success: the file already holds the state asked for.
    case TaskCheckOff::Outcome::written:
    case TaskCheckOff::Outcome::unchanged:
        return true;
    case TaskCheckOff::Outcome::refused:
    case TaskCheckOff::Outcome::failed:
        return false;
    }
    return false;
}

} // namespace quillmere
