/*
 * Turns a vdir root into the open to-dos to show. It lists the root, reports refused paths to the
 * shared file reader and removes check-off leftovers once per root. It then runs every item
 * through a cache: the first callback parses only new or changed files into an Entry that holds
 * the task without list data, and the second, called for each item, adds the list's id, colour and
 * title and counts skips. A change of zone drops the cache, so tasks are rebuilt with the new
 * zone.
 */
#include "NotchCore/PlannerKit/TaskReader.h"

#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/PlannerKit/TaskFile.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"

namespace quillmere {

TaskReader::TaskReader(std::shared_ptr<OwnFileReader> files)
    : files_(files ? std::move(files) : std::make_shared<OwnFileReader>(Log::planner())) {}
TaskReader::~TaskReader() = default;

std::optional<TaskReader::Result> TaskReader::read(const QString& root,
                                                   const LocalCalendar& calendar) {
    auto listing = VdirFolder::list(root);
    if (!listing) {
        return std::nullopt;
    }
    for (const VdirFolder::Refusal& refused : listing->refused) {
        files_->tell(OwnFile::refused(refused.path, refused.cause));
    }
    // Cached tasks hold due dates resolved in the old zone, so a change of zone clears them before
    // any update.
    if (calendar.zoneId() != zone_) {
        cache_.clear();
        zone_ = calendar.zoneId();
    }
    Result result;
    result.folders = listing->folders;
    result.skipped = listing->oversized + listing->overLimit;
    // Files a check-off wrote aside and never renamed (the program was killed): gone at the
    // first read of a root.
    if (!listing->leftovers.isEmpty() && !cleaned_.contains(root)) {
        TaskCheckOff::removeLeftovers(listing->leftovers);
    }
    // Marked even when there are no leftovers, so later reads of this root never remove any.
    cleaned_.insert(root);
    ICalTimes times(calendar);
    const QString untitled =
        L10n::text(QStringLiteral("planner.untitled"), QStringLiteral("Без названия"));
    // One flag per list, set once any of its items holds a to-do, open or not; leftOut counts only
    // lists so flagged.
    std::vector<bool> holdsTodos(listing->calendars.size());
    cache_.update(
        *listing,
        [&](Entry& entry, const QByteArray& data) {
            // A cheap text search comes first, so files that never name VTODO are not parsed in
            // full.
            if (!VdirFolder::mentions(data, "VTODO")) {
                // Events and journals are not ours to show; a file that is no whole calendar
                // counts, as it does for the calendar's reader.
                entry.unreadable = !VdirFolder::mentions(data, "BEGIN:VCALENDAR") ||
                                   !ICalDocument::isCalendar(data);
                return;
            }
            const ICalDocument document(data);
            icalcomponent* todo = document.isValid() ? TaskFile::master(document) : nullptr;
            entry.todo = todo != nullptr;
            if (!todo) {
                entry.unreadable = true;
            } else if (TaskFile::isOpen(todo)) {
                entry.task = TaskFile::task(todo, document.calendar(), times, untitled);
            }
        },
        [&](const VdirFolder::Item& item, const Entry& entry) {
            // List data is taken from this listing, not from the cache, so a new colour or title
            // needs no re-parse.
            if (entry.todo) {
                holdsTodos[size_t(item.calendar)] = true;
            }
            if (entry.unreadable) {
                ++result.skipped;
                return;
            }
            if (entry.task) {
                NotchTask task = *entry.task;
                const VdirFolder::Calendar& list = listing->calendars[size_t(item.calendar)];
                task.id = item.id;
                task.color = list.color;
                task.listTitle = list.title;
                result.tasks.append(std::move(task));
            }
        },
        files_.get());
    result.leftOut = VdirFolder::leftOut(*listing, holdsTodos);
    return result;
}

} // namespace quillmere
