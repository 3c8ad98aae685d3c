#pragma once

#include "NotchCore/CalendarKit/FolderWatcher.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Support/LocalCalendar.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quillmere {

class Clock;
class OwnFileReader;
class Scheduler;
template <typename Item> class VdirFeed;

// The reminder service over a vdir store: the open to-dos of every list, re-read when the store's
// folders change (0.4 s debounce); a check-off is written into the to-do's own file.
class VdirReminderService final : public ReminderService {
public:
    struct Setup {
        std::function<QString()> root;
        Scheduler& scheduler;
        const Clock& clock;
        std::function<std::unique_ptr<FolderWatcher>()> makeWatcher;
        std::function<LocalCalendar()> calendar = [] { return LocalCalendar::current(); };
        // The folders that could become the root; none: the root alone.
        std::function<QStringList()> candidates = {};
        // Names what below the root is not the user's, shared by the services of one store so
        // that it is named once; none: the service's own.
        std::shared_ptr<OwnFileReader> files = {};
    };

    explicit VdirReminderService(Setup setup);
    ~VdirReminderService() override;

    void start() override;
    void stop() override;
    void recheck() override;
    // False when not reading, for an id that is not a to-do file of the store, a read-only or
    // repeating to-do, one that does not parse cleanly, or a failed write.
    bool setCompleted(const QString& taskID, bool completed) override;

    bool isAuthorized() const;
    void reload();
    void reloadSoon();
    // Waits for the reads queued so far; for tests and benchmarks.
    void settle();

private:
    const Clock& clock_;
    std::unique_ptr<VdirFeed<NotchTask>> feed_;
};

} // namespace quillmere
