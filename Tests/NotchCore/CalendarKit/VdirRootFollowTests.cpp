#include "CategoryLog.h"
#include "FakeFolderWatcher.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "Moscow.h"
#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "NotchCore/CalendarKit/VdirCalendarService.h"
#include "NotchCore/CalendarKit/VdirFeed.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "QtPrinters.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"
#include "VdirFixture.h"
#include "VdirServiceHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using test::moscow;
using test::VdirFixture;

namespace {

// The real inotify watcher, counting what it reports, so a test knows when the file system's
// news has arrived before it moves the fake clock.
class CountingWatcher final : public FolderWatcher {
public:
    CountingWatcher(InotifyHub& inotify, int& entryReports) : inner_(inotify) {
        inner_.onChange = [this] {
            if (onChange) {
                onChange();
            }
        };
        inner_.onEntryChange = [this, &entryReports] {
            ++entryReports;
            if (onEntryChange) {
                onEntryChange();
            }
        };
    }
    bool watch(const QStringList& folders) override { return inner_.watch(folders); }
    bool watchEntries(const QStringList& paths) override { return inner_.watchEntries(paths); }
    int refusal() const override { return inner_.refusal(); }

private:
    InotifyFolderWatcher inner_;
};

// A calendar service over two possible roots in a temporary folder, chosen as the live program
// chooses: a dotted folder when it exists, else one in the data folder.
struct RootsHarness {
    VdirFixture base;
    QString dotted = base.root() + QStringLiteral("/home/.calendars");
    QString data = base.root() + QStringLiteral("/data/calendars");
    test::ManualClock clock{*moscow.date(2024, 5, 14, 9)};
    test::FakeScheduler scheduler{clock};
    int entryReports = 0;
    std::shared_ptr<test::RefusingInotifyCalls::Refusals> refusals =
        std::make_shared<test::RefusingInotifyCalls::Refusals>();
    std::unique_ptr<InotifyHub> inotifyHub = test::RefusingInotifyCalls::hub(refusals);
    InotifyHub& inotify = *inotifyHub;
    std::unique_ptr<VdirCalendarService> service;
    std::vector<QList<NotchEvent>> lists;
    std::vector<CalendarAccess> access;

    RootsHarness() {
        QDir().mkpath(base.root() + QStringLiteral("/home"));
        QDir().mkpath(base.root() + QStringLiteral("/data"));
        VdirCalendarService::Setup setup{
            [this] { return QFileInfo(dotted).isDir() ? dotted : data; }, scheduler, clock,
            [this] { return std::make_unique<CountingWatcher>(inotify, entryReports); },
            [] { return moscow; }};
        setup.candidates = [this] { return QStringList{dotted, data}; };
        service = std::make_unique<VdirCalendarService>(std::move(setup));
        service->onChange = [this](const QList<NotchEvent>& events) { lists.push_back(events); };
        service->onAccess = [this](CalendarAccess state) { access.push_back(state); };
    }
    ~RootsHarness() { service->stop(); }

    // A store at `root` with one calendar holding one event titled `title`.
    static void store(const QString& root, const QString& title) {
        QDir().mkpath(root + QStringLiteral("/cal"));
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//vdir//EN\r\n";
        for (const QString& line : VdirFixture::event(
                 title, {QStringLiteral("SUMMARY:") + title,
                         QStringLiteral("DTSTART;TZID=Europe/Moscow:20240514T150000")})) {
            text += line.toUtf8() + "\r\n";
        }
        text += "END:VCALENDAR\r\n";
        VdirFixture::write(root + QStringLiteral("/cal/") + title + QStringLiteral(".ics"), text);
    }

    void settle() {
        service->settle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
    // Waits (real time, generous) for the watcher to report a root coming or going, then lets
    // the service's debounce pass on the fake clock.
    bool followReport(int reportsBefore) {
        const bool came = QTest::qWaitFor([&] { return entryReports > reportsBefore; }, 20000);
        scheduler.advance(0.4);
        settle();
        return came;
    }
    QStringList lastTitles() const { return test::lastTitles(lists); }
};

} // namespace

TEST(VdirRootFollow, AFolderMadeWhileRunningIsReadWithinTheDebounce) {
    // The watch's debounce is tested; without a watch the root is looked at once a minute.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    // Nothing yet: the service waits and reports nothing.
    RootsHarness h;
    h.service->start();
    h.settle();
    EXPECT_TRUE(h.access.empty());

    // The data folder's store appears: read at once, not at the next minute's look.
    const int before = h.entryReports;
    RootsHarness::store(h.data, QStringLiteral("Lunch"));
    ASSERT_TRUE(h.followReport(before));
    EXPECT_EQ(h.access, std::vector{CalendarAccess::granted});
    EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("Lunch")});
}

TEST(VdirRootFollow, ADottedFolderMadeLaterTakesOverTheRoot) {
    // Seen through the watch; without one the root is looked at once a minute.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    RootsHarness h;
    RootsHarness::store(h.data, QStringLiteral("Lunch"));
    h.service->start();
    h.settle();
    ASSERT_EQ(h.lastTitles(), QStringList{QStringLiteral("Lunch")});

    // The user's calendar program makes ~/.calendars while the program runs.
    const int before = h.entryReports;
    RootsHarness::store(h.dotted, QStringLiteral("Standup"));
    ASSERT_TRUE(h.followReport(before));
    EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("Standup")});
    EXPECT_EQ(h.access, std::vector{CalendarAccess::granted});

    // It goes again: the data folder is the root once more.
    const int again = h.entryReports;
    ASSERT_TRUE(QDir(h.dotted).removeRecursively());
    ASSERT_TRUE(h.followReport(again));
    EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("Lunch")});
}

TEST(VdirRootFollow, ARootRemovedIsAwaitedAgainBothOnTheWatchAndOnARecheck) {
    // The watch is one of the two ways tested.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    RootsHarness h;
    RootsHarness::store(h.data, QStringLiteral("Lunch"));
    h.service->start();
    h.settle();
    ASSERT_EQ(h.access, std::vector{CalendarAccess::granted});

    // The folder goes while the program runs: no access is claimed any more, the list empties.
    const int before = h.entryReports;
    ASSERT_TRUE(QDir(h.data).removeRecursively());
    ASSERT_TRUE(h.followReport(before));
    EXPECT_EQ(h.access, (std::vector{CalendarAccess::granted, CalendarAccess::unknown}));
    EXPECT_TRUE(h.lastTitles().isEmpty());

    // It comes back and is seen.
    const int again = h.entryReports;
    RootsHarness::store(h.data, QStringLiteral("Lunch"));
    ASSERT_TRUE(h.followReport(again));
    EXPECT_EQ(h.access.back(), CalendarAccess::granted);
    EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("Lunch")});

    // Removed again, a re-check alone says so at once, and only once.
    ASSERT_TRUE(QDir(h.data).removeRecursively());
    const std::size_t told = h.access.size();
    h.service->recheck();
    h.service->recheck();
    h.settle();
    ASSERT_EQ(h.access.size(), told + 1);
    EXPECT_EQ(h.access.back(), CalendarAccess::unknown);
}

// Where the system gives no inotify (the user's instances or watches used up) the calendar says so
// once and reads at every minute's rescan: a new event is listed, and a root that goes and comes
// back is followed, as the watches would have followed them.
TEST(VdirRootFollow, WithInotifyRefusedTheRescanFollowsTheEventsAndTheRoot) {
    const struct {
        const char* name;
        int instance;
        int watch;
    } cases[] = {{"no instance left", EMFILE, 0}, {"no watch left", 0, ENOSPC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CategoryLog log("com.orvak.notch.calendar");
        RootsHarness h;
        h.refusals->instance = c.instance;
        h.refusals->watch = c.watch;
        RootsHarness::store(h.data, QStringLiteral("Lunch"));
        h.service->start();
        h.settle();
        ASSERT_EQ(h.lastTitles(), QStringList{QStringLiteral("Lunch")});

        RootsHarness::store(h.data, QStringLiteral("Standup"));
        h.scheduler.advance(VdirFeed<NotchEvent>::rescanInterval);
        h.settle();
        EXPECT_TRUE(h.lastTitles().contains(QStringLiteral("Standup")));

        ASSERT_TRUE(QDir(h.data).removeRecursively());
        h.scheduler.advance(VdirFeed<NotchEvent>::rescanInterval);
        h.settle();
        EXPECT_EQ(h.access.back(), CalendarAccess::unknown);
        EXPECT_TRUE(h.lastTitles().isEmpty());

        RootsHarness::store(h.data, QStringLiteral("Lunch"));
        h.scheduler.advance(VdirFeed<NotchEvent>::rescanInterval);
        h.settle();
        EXPECT_EQ(h.access.back(), CalendarAccess::granted);
        EXPECT_EQ(h.lastTitles(), QStringList{QStringLiteral("Lunch")});
        EXPECT_EQ(log.count(QStringLiteral("Изменения папок не отслеживаются")), 1)
            << log.messages().join('\n').toStdString();
    }
}

TEST(VdirRootFollow, ServicesWatchThePlacesOfEveryPossibleRoot) {
    const std::vector<std::pair<std::optional<QString>, QStringList>> cases{
        {std::nullopt,
         {QDir::homePath() + QStringLiteral("/.calendars"),
          qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/calendars")}},
        {QStringLiteral("  "),
         {QDir::homePath() + QStringLiteral("/.calendars"),
          qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/calendars")}},
        {QStringLiteral("~/cal/"), {QDir::homePath() + QStringLiteral("/cal")}},
        {QStringLiteral("/srv/vdir"), {QStringLiteral("/srv/vdir")}},
    };
    for (const auto& [setting, expected] : cases) {
        EXPECT_EQ(VdirFolder::candidates(setting), expected) << setting.value_or("-").toStdString();
        EXPECT_EQ(VdirFolder::root(setting), expected.last());
    }

    // Without candidates a service follows the root it was given.
    test::ManualClock clock;
    test::FakeScheduler scheduler{clock};
    auto watch = std::make_shared<test::FakeFolderWatcher::Shared>();
    VdirFixture store;
    VdirCalendarService service(
        VdirCalendarService::Setup{[&store] { return store.root(); }, scheduler, clock,
                                   test::FakeFolderWatcher::factory(watch)});
    service.start();
    EXPECT_EQ(watch->entries, QStringList{store.root()});
    service.stop();
}

// The calendars are read as the user's files are written: her link at a default root's name is not
// read as the user's calendars; the same folder named the user's own way is, and so is her link
// when the user names it in the setting (his choice).
TEST(VdirRootFollow, ADefaultRootThroughAnotherUsersLinkIsNotRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link to another user";
    }
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    VdirFixture store(top.path());
    store.calendar(QStringLiteral("cal"));
    store.item(QStringLiteral("cal/e.ics"),
               VdirFixture::event(QStringLiteral("e"), {QStringLiteral("SUMMARY:Mine")}));
    const QString shared = top.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString defaultRoot =
        qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/calendars");
    ASSERT_FALSE(QFileInfo::exists(defaultRoot));
    ASSERT_EQ(VdirFolder::whoseUnder(defaultRoot), VdirFolder::Whose::own);
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME")));
    const QString named = shared + QStringLiteral("/ln");
    for (const QString& at : {defaultRoot, named}) {
        const QByteArray link = QFile::encodeName(at);
        ASSERT_EQ(::symlink(QFile::encodeName(store.root()).constData(), link.constData()), 0);
        ASSERT_EQ(::lchown(link.constData(), 4812, 4812), 0);
    }
    const auto removeDefault = qScopeGuard([&] { QFile::remove(defaultRoot); });

    EXPECT_EQ(VdirFolder::access(defaultRoot), VdirFolder::Access::denied);
    EXPECT_FALSE(VdirFolder::list(defaultRoot).has_value());
    EXPECT_EQ(VdirFolder::access(named), VdirFolder::Access::fullAccess);
    const auto chosen = VdirFolder::list(named);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->items.size(), 1u);
    EXPECT_EQ(VdirFolder::access(store.root()), VdirFolder::Access::fullAccess);
    const auto own = VdirFolder::list(store.root());
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->items.size(), 1u);
}
