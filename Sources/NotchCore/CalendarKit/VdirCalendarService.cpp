/*
 * Adapts the shared vdir feed to calendar events: the constructor builds a calendar reader, wraps
 * it as the feed's read function and forwards the feed's change, left-out and access callbacks to
 * the service's own. Every other method passes straight to the feed, so its rules on order and
 * access hold here unchanged.
 */
#include "NotchCore/CalendarKit/VdirCalendarService.h"

#include "NotchCore/CalendarKit/CalendarReader.h"
#include "NotchCore/CalendarKit/VdirFeed.h"
#include "NotchCore/Support/Log.h"

namespace quillmere {

VdirCalendarService::VdirCalendarService(Setup setup) {
    auto reader = std::make_shared<CalendarReader>(SystemClock::shared(), setup.files);
    auto calendar = setup.calendar;
    using Feed = VdirFeed<NotchEvent>;
    Feed::Texts texts{&Log::calendar,
                      QStringLiteral("Разрешение на календарь: %1"),
                      QStringLiteral("Доступ к календарю не выдан"),
                      QStringLiteral("Календарь: доступ не выдан"),
                      QStringLiteral("Событий на сегодня и завтра: %1"),
                      QStringLiteral("Календарь не прочитался, список оставлен прежним")};
    // The user's zone is looked up at every read, so a changed zone applies from the next one.
    auto read = [reader, calendar](const QString& root, Date now) -> std::optional<Feed::Read> {
        // An empty calendar function falls back to the current local calendar, so a read never
        // lacks a zone.
        auto result = reader->read(root, now, calendar ? calendar() : LocalCalendar::current());
        // No result means the root could not be listed; the feed then tells a vanished root from a
        // failed read.
        if (!result) {
            return std::nullopt;
        }
        return Feed::Read{std::move(result->events), std::move(result->folders), result->skipped,
                          result->leftOut};
    };
    // The 300 s refresh interval gives a re-read every five minutes on top of folder changes.
    feed_ = std::make_unique<Feed>(Feed::Setup{std::move(setup.root), setup.scheduler, setup.clock,
                                               std::move(setup.makeWatcher), refreshInterval,
                                               std::move(setup.candidates)},
                                   std::move(texts), std::move(read), "calendar");
    feed_->onChange = [this](const QList<NotchEvent>& events) {
        if (onChange) {
            // Calling a copy keeps the handler alive even if it replaces onChange while running.
            const auto call = onChange;
            call(events);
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
            // None maps to unknown, true to granted, false to denied.
            call(!granted   ? CalendarAccess::unknown
                 : *granted ? CalendarAccess::granted
                            : CalendarAccess::denied);
        }
    };
}

// Defaulted here, where VdirFeed is a complete type, because the header only declares it for the
// unique_ptr.
VdirCalendarService::~VdirCalendarService() = default;

void VdirCalendarService::start() {
    feed_->start();
}
void VdirCalendarService::stop() {
    feed_->stop();
}
void VdirCalendarService::recheck() {
    feed_->recheck();
}
bool VdirCalendarService::isAuthorized() const {
    return feed_->isAuthorized();
}
void VdirCalendarService::reload() {
    feed_->reload();
}
void VdirCalendarService::reloadSoon() {
    feed_->reloadSoon();
}
void VdirCalendarService::settle() {
    feed_->settle();
}

} // namespace quillmere
