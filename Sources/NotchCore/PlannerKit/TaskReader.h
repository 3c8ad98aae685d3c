#pragma once

#include "NotchCore/CalendarKit/VdirCache.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/PlannerKit/NotchTask.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/OwnFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere {

// Reads the open to-dos of a vdir store: every item whose to-do is neither completed nor
// cancelled. Parsed files are kept by path and read again only when their size, modification
// time or inode changes. The first read of a root removes what check-offs cut short by a kill
// left beside the items. Not thread-safe: one reader belongs to one worker.
class TaskReader {
public:
    struct Result {
        QList<NotchTask> tasks;
        QStringList folders;
        int skipped = 0; // items too large, over the limit, not a calendar or without a to-do
        int leftOut = 0; // items beyond the limit of a list that holds to-dos
    };

    // `files` names what is not the user's (shared with the calendar's reader of the same
    // store, so that it is named once); none: a reader of its own.
    explicit TaskReader(std::shared_ptr<OwnFileReader> files = {});
    ~TaskReader();

    // None when the root cannot be listed.
    std::optional<Result> read(const QString& root, const LocalCalendar& calendar);

private:
    struct Entry {
        VdirFolder::Stamp stamp;
        bool unreadable = false;
        bool todo = false;             // it holds a to-do, open or not
        std::optional<NotchTask> task; // without its id and the list's colour and title
    };
    VdirCache<Entry> cache_;
    QString zone_;
    std::shared_ptr<OwnFileReader> files_; // names what is not the user's once
    QSet<QString> cleaned_;                // roots whose leftovers are removed
};

} // namespace quillmere
