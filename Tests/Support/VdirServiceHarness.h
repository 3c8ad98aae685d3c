#pragma once

#include "FakeFolderWatcher.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "VdirFixture.h"

#include "NotchCore/Support/LocalCalendar.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quillmere::test {

// The titles of the newest list a service reported; none before its first.
template <typename Item> QStringList lastTitles(const std::vector<QList<Item>>& lists) {
    QStringList out;
    if (!lists.empty()) {
        for (const Item& item : lists.back()) {
            out << item.title;
        }
    }
    return out;
}

// A vdir service (calendar or reminders) on a manual clock, a fake scheduler and a fake folder
// watcher, over a store in the test's home folder that holds one calendar folder from the start.
// It records every list and access state the service reports. `root` is what the service takes
// as the store's root at each check; a test may point it elsewhere.
template <typename Service, typename Item, typename Access> struct VdirServiceHarness {
    VdirFixture store;
    QString root = store.root();
    ManualClock clock;
    FakeScheduler scheduler{clock};
    std::shared_ptr<FakeFolderWatcher::Shared> watch =
        std::make_shared<FakeFolderWatcher::Shared>();
    std::unique_ptr<Service> service;
    std::vector<QList<Item>> lists;
    std::vector<Access> access;

    // `folder` (below the root) is made with its display name and colour (none when empty)
    // before the service is.
    VdirServiceHarness(const LocalCalendar& calendar, Date start, const QString& folder,
                       const QString& name, const QString& color = {})
        : clock(start) {
        store.calendar(folder, name, color);
        service = std::make_unique<Service>(typename Service::Setup{
            [this] { return root; }, scheduler, clock, FakeFolderWatcher::factory(watch),
            [calendar] { return calendar; }});
        service->onChange = [this](const QList<Item>& items) { lists.push_back(items); };
        service->onAccess = [this](Access state) { access.push_back(state); };
    }
    ~VdirServiceHarness() { service->stop(); }
    VdirServiceHarness(const VdirServiceHarness&) = delete;
    VdirServiceHarness& operator=(const VdirServiceHarness&) = delete;

    // Lets the reads queued so far reach the main thread.
    void settle() {
        service->settle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace quillmere::test
