#include "FakeFolderWatcher.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "Moscow.h"
#include "NotchCore/CalendarKit/VdirCalendarService.h"
#include "QtPrinters.h"
#include "VdirFixture.h"
#include "VdirServiceHarness.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace quillmere;
using test::FakeFolderWatcher;
using test::moscow;
using test::VdirFixture;

namespace {

// A calendar service over a store with one calendar, "home".
struct Harness : test::VdirServiceHarness<VdirCalendarService, NotchEvent, CalendarAccess> {
    Harness()
        : VdirServiceHarness(moscow, *moscow.date(2024, 5, 14, 9), QStringLiteral("home"),
                             QStringLiteral("Home")) {}

    void event(const QString& name, const QString& title) {
        store.item(QStringLiteral("home/") + name + QStringLiteral(".ics"),
                   VdirFixture::event(
                       name, {QStringLiteral("SUMMARY:") + title,
                              QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T150000")}));
    }

    QStringList lastTitles() const { return test::lastTitles(lists); }
};

} // namespace

TEST(VdirCalendarService, AccessAtStartFollowsTheRootFolder) {
    // Listable: granted and read at once.
    {
        Harness h;
        h.event(QStringLiteral("a"), QStringLiteral("Lunch"));
        h.service->start();
        h.settle();
        EXPECT_EQ(h.access, std::vector{CalendarAccess::granted});
        EXPECT_TRUE(h.service->isAuthorized());
        EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("Lunch")});
        EXPECT_EQ(h.watch->watched, (QStringList{h.root, h.root + QStringLiteral("/home")}));
    }
    // There but not listable: denied, nothing read.
    {
        Harness h;
        h.root = h.store.root() + QStringLiteral("/home/displayname");
        h.service->start();
        h.settle();
        EXPECT_EQ(h.access, std::vector{CalendarAccess::denied});
        EXPECT_TRUE(h.lists.empty());
        EXPECT_EQ(h.scheduler.pendingCount(), 0);
    }
    // Missing: nothing reported until it appears, then granted and read.
    {
        Harness h;
        h.root = h.store.root() + QStringLiteral("/later");
        h.service->start();
        h.scheduler.advance(60);
        h.settle();
        EXPECT_TRUE(h.access.empty());
        EXPECT_TRUE(h.lists.empty());
        QDir().mkpath(h.root + QStringLiteral("/cal"));
        h.scheduler.advance(60);
        h.settle();
        EXPECT_EQ(h.access, std::vector{CalendarAccess::granted});
        ASSERT_EQ(h.lists.size(), 1u);
        EXPECT_TRUE(h.lists[0].isEmpty());
    }
}

TEST(VdirCalendarService, RecheckReloadsOrReportsLostAccessWithOneEmptyList) {
    Harness h;
    h.event(QStringLiteral("a"), QStringLiteral("Lunch"));
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lists.size(), 1u);

    h.service->recheck();
    h.settle();
    EXPECT_EQ(h.lists.size(), 2u);
    EXPECT_EQ(h.access.size(), 1u); // a reload, not a new beginning
    EXPECT_EQ(h.watch->made, 1);

    // The root turns into something that cannot be listed.
    const QString moved = h.store.root() + QStringLiteral("-moved");
    ASSERT_TRUE(QDir().rename(h.store.root(), moved));
    VdirFixture::write(h.store.root(), "not a folder");
    h.service->recheck();
    h.settle();
    ASSERT_EQ(h.lists.size(), 3u);
    EXPECT_TRUE(h.lists[2].isEmpty());
    EXPECT_EQ(h.access, (std::vector{CalendarAccess::granted, CalendarAccess::denied}));
    EXPECT_FALSE(h.service->isAuthorized());
    h.scheduler.advance(600);
    h.settle();
    EXPECT_EQ(h.lists.size(), 3u);
    QFile::remove(h.store.root());
    QDir().rename(moved, h.store.root());
}

TEST(VdirCalendarService, ABurstOfChangesGivesOneReloadAfterTheLast) {
    Harness h;
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lists.size(), 1u);
    ASSERT_NE(h.watch->current, nullptr);
    for (int i = 0; i < 10; ++i) {
        h.event(QStringLiteral("e%1").arg(i), QStringLiteral("Event %1").arg(i));
        h.watch->current->fire();
        h.scheduler.advance(0.1);
    }
    h.scheduler.advance(0.29);
    h.settle();
    EXPECT_EQ(h.lists.size(), 1u);
    h.scheduler.advance(0.01);
    h.settle();
    ASSERT_EQ(h.lists.size(), 2u);
    EXPECT_EQ(h.lists[1].size(), 10);
}

TEST(VdirCalendarService, RefreshesEveryFiveMinutesAndRescansWhileAWatchIsMissing) {
    Harness h;
    h.service->start();
    h.settle();
    h.scheduler.advance(VdirCalendarService::refreshInterval);
    h.settle();
    EXPECT_EQ(h.lists.size(), 2u);

    // A calendar folder that cannot be watched: its changes are found by reading every minute.
    h.watch->refused.insert(h.root + QStringLiteral("/home"));
    h.service->reload();
    h.settle();
    ASSERT_EQ(h.lists.size(), 3u);
    h.event(QStringLiteral("late"), QStringLiteral("Unwatched"));
    h.scheduler.advance(60);
    h.settle();
    ASSERT_EQ(h.lists.size(), 4u);
    EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("Unwatched")});

    // Once everything is watched again, the minute rescans stop.
    h.watch->refused.clear();
    h.scheduler.advance(60);
    h.settle();
    const size_t afterRecovery = h.lists.size();
    h.scheduler.advance(120);
    h.settle();
    EXPECT_EQ(h.lists.size(), afterRecovery);
}

TEST(VdirCalendarService, StaleAndFailedReadsAreDropped) {
    Harness h;
    h.event(QStringLiteral("a"), QStringLiteral("Old"));
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lists.size(), 1u);

    // Two reads in a row: only the newer one is delivered.
    h.service->reload();
    h.event(QStringLiteral("a"), QStringLiteral("New"));
    h.service->reload();
    h.settle();
    ASSERT_EQ(h.lists.size(), 2u);
    EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("New")});

    // A read overtaken by a stop is dropped.
    h.service->reload();
    h.service->stop();
    h.settle();
    EXPECT_EQ(h.lists.size(), 2u);

    // A read of a root that is there but cannot be listed keeps the last list; one that vanished
    // is gone: an empty list, and the root awaited again.
    Harness g;
    g.service->start();
    g.settle();
    g.root = g.store.root() + QStringLiteral("/home/a.ics");
    g.event(QStringLiteral("a"), QStringLiteral("A file"));
    g.service->reload();
    g.settle();
    EXPECT_EQ(g.lists.size(), 1u);
    g.root = g.store.root() + QStringLiteral("/gone");
    g.service->reload();
    g.settle();
    ASSERT_EQ(g.lists.size(), 2u);
    EXPECT_TRUE(g.lists.back().isEmpty());
}
