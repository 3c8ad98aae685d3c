#pragma once

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/CalendarKit/FolderWatcher.h"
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

// The calendar service over a vdir store: the events of today and tomorrow, re-read when the
// store's folders change (0.4 s debounce) and every five minutes.
class VdirCalendarService final : public CalendarService {
public:
    struct Setup {
        std::function<QString()> root; // the store's root, resolved at every check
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

    static constexpr double refreshInterval = 300;

    explicit VdirCalendarService(Setup setup);
    ~VdirCalendarService() override;

    void start() override;
    void stop() override;
    void recheck() override;

    bool isAuthorized() const;
    void reload();
    void reloadSoon();
    // Waits for the reads queued so far; for tests and benchmarks.
    void settle();

private:
    std::unique_ptr<VdirFeed<NotchEvent>> feed_;
};

} // namespace quillmere
