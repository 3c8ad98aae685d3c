#include "NotchCore/PlannerKit/TaskReader.h"

#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/PlannerKit/TaskFile.h"
#include "NotchCore/Support/L10n.h"

namespace quillmere {

struct TaskReader::Entry {
    VdirFolder::Stamp stamp;
    bool unreadable = false;
    std::optional<NotchTask> task; // without the list's colour and title
};

TaskReader::TaskReader() = default;
TaskReader::~TaskReader() = default;

std::optional<TaskReader::Result> TaskReader::read(const QString& root,
                                                   const LocalCalendar& calendar) {
    auto listing = VdirFolder::list(root);
    if (!listing) {
        return std::nullopt;
    }
    if (calendar.zoneId() != zone_) {
        cache_.clear();
        zone_ = calendar.zoneId();
    }
    Result result;
    result.folders = listing->folders;
    result.skipped = listing->oversized + listing->overLimit;
    ICalTimes times(calendar);
    const QString untitled =
        L10n::text(QStringLiteral("planner.untitled"), QStringLiteral("Без названия"));
    QHash<QString, std::shared_ptr<Entry>> seen;
    seen.reserve(qsizetype(listing->items.size()));

    for (const VdirFolder::Item& item : listing->items) {
        std::shared_ptr<Entry> entry = cache_.value(item.path);
        if (!entry || !(entry->stamp == item.stamp)) {
            entry = std::make_shared<Entry>();
            entry->stamp = item.stamp;
            const auto data = VdirFolder::read(item.path);
            if (!data) {
                entry->unreadable = true;
            } else if (VdirFolder::mentions(*data, "VTODO")) {
                const ICalDocument document(*data);
                if (!document.isValid()) {
                    entry->unreadable = true;
                } else if (icalcomponent* todo = TaskFile::master(document)) {
                    if (TaskFile::isOpen(todo)) {
                        entry->task = TaskFile::task(todo, document.calendar(), times, untitled);
                    }
                }
            }
        }
        seen.insert(item.path, entry);
        if (entry->unreadable) {
            ++result.skipped;
            continue;
        }
        if (entry->task) {
            NotchTask task = *entry->task;
            const VdirFolder::Calendar& list = listing->calendars[size_t(item.calendar)];
            task.id = item.id;
            task.color = list.color;
            task.listTitle = list.title;
            result.tasks.append(std::move(task));
        }
    }
    cache_ = std::move(seen);
    return result;
}

} // namespace quillmere
