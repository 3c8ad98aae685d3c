#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"
#include "WaitFor.h"

#include "NotchCore/Support/InotifyHub.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

using namespace quillmere;
using test::RefusingInotifyCalls;
using test::waitFor;

namespace {

// Events are queued by the call that caused them: a few turns hand over any there are.
void handOverEvents() {
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

bool writeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// What one subscription saw: its events' masks, and its batches.
struct Seen {
    QList<uint32_t> masks;
    int batches = 0;

    InotifyHub::Handlers handlers() {
        return {[this](const inotify_event& event) { masks << event.mask; }, [this] { ++batches; }};
    }
    bool saw(uint32_t mask) const {
        return std::any_of(masks.begin(), masks.end(), [mask](uint32_t m) { return m & mask; });
    }
};

struct HubFixture {
    std::shared_ptr<RefusingInotifyCalls::Refusals> refusals =
        std::make_shared<RefusingInotifyCalls::Refusals>();
    std::unique_ptr<InotifyHub> hub = RefusingInotifyCalls::hub(refusals);
    QTemporaryDir folder;
};

} // namespace

// Every subscriber shares the one instance and the file's one watch, and sees only the events it
// asked for. A subscriber that comes or goes leaves the others' events as they were: the system
// would replace the watch's events with the newcomer's, or end the watch with the first to go.
TEST(InotifyHub, SubscribersOfOneFolderShareItsWatchAndKeepTheirOwnEvents) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    HubFixture f;
    Seen entries, writes, removals;
    auto a = f.hub->add(f.folder.path(), IN_CREATE | IN_ONLYDIR, entries.handlers());
    auto b = f.hub->add(f.folder.path(), IN_CLOSE_WRITE, writes.handlers());
    ASSERT_TRUE(a.watch && b.watch);
    EXPECT_EQ(f.refusals->instancesMade, 1);
    EXPECT_EQ(f.hub->watchCount(), 1);

    ASSERT_TRUE(writeFile(f.folder.filePath(QStringLiteral("one"))));
    ASSERT_TRUE(waitFor([&] { return entries.saw(IN_CREATE) && writes.saw(IN_CLOSE_WRITE); }));
    handOverEvents();
    EXPECT_FALSE(entries.saw(IN_CLOSE_WRITE)) << "the other subscriber's event";
    EXPECT_FALSE(writes.saw(IN_CREATE)) << "the other subscriber's event";
    EXPECT_EQ(entries.batches, 1);

    // The first goes, a third comes asking for removals only: the writes are still reported.
    a.watch.reset();
    auto c = f.hub->add(f.folder.path(), IN_DELETE, removals.handlers());
    ASSERT_TRUE(c.watch);
    EXPECT_EQ(f.hub->watchCount(), 1);
    writes = {};
    ASSERT_TRUE(writeFile(f.folder.filePath(QStringLiteral("two"))));
    ASSERT_TRUE(QFile::remove(f.folder.filePath(QStringLiteral("one"))));
    ASSERT_TRUE(waitFor([&] { return writes.saw(IN_CLOSE_WRITE) && removals.saw(IN_DELETE); }));
    EXPECT_FALSE(removals.saw(IN_CLOSE_WRITE));

    // The last one gone ends the watch.
    b.watch.reset();
    c.watch.reset();
    EXPECT_EQ(f.hub->watchCount(), 0);
    EXPECT_EQ(f.refusals->instancesMade, 1);
}

// The system ends a removed folder's watch for all its subscribers at once; letting them go
// afterwards touches no other watch, and a handler may let its own watch and others go.
TEST(InotifyHub, AWatchTheSystemEndsEndsForEverySubscriber) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    HubFixture f;
    const QString gone = f.folder.filePath(QStringLiteral("gone"));
    const QString kept = f.folder.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(gone) && QDir().mkpath(kept));
    Seen first, second, other;
    auto a = f.hub->add(gone, IN_CREATE, first.handlers());
    auto b = f.hub->add(gone, IN_DELETE_SELF, second.handlers());
    auto k = f.hub->add(kept, IN_CREATE, other.handlers());
    ASSERT_TRUE(a.watch && b.watch && k.watch);

    ASSERT_TRUE(QDir(gone).removeRecursively());
    ASSERT_TRUE(waitFor([&] { return first.saw(IN_IGNORED) && second.saw(IN_IGNORED); }));
    EXPECT_TRUE(second.saw(IN_DELETE_SELF));
    EXPECT_FALSE(a.watch->isActive());
    EXPECT_FALSE(b.watch->isActive());
    EXPECT_TRUE(k.watch->isActive());
    EXPECT_EQ(f.hub->watchCount(), 1);
    a.watch.reset();
    b.watch.reset();
    ASSERT_TRUE(writeFile(kept + QStringLiteral("/file")));
    ASSERT_TRUE(waitFor([&] { return other.saw(IN_CREATE); }));

    // Let go from inside a handler: its own watch and another of the same folder.
    Seen late;
    std::unique_ptr<InotifyHub::Watch> lateWatch;
    auto own = f.hub->add(kept, IN_CREATE, {[&](const inotify_event&) {
                              k.watch.reset();
                              lateWatch.reset();
                          }});
    lateWatch = f.hub->add(kept, IN_CREATE, late.handlers()).watch;
    ASSERT_TRUE(own.watch && lateWatch);
    InotifyHub::Watch* ownWatch = own.watch.get();
    auto self = std::move(own.watch);
    ASSERT_TRUE(writeFile(kept + QStringLiteral("/again")));
    ASSERT_TRUE(waitFor([&] { return !k.watch && !lateWatch; }));
    EXPECT_TRUE(ownWatch->isActive());
    EXPECT_TRUE(late.masks.isEmpty()) << "let go before its turn came";
    self.reset();
    EXPECT_EQ(f.hub->watchCount(), 0);
}

// What the system refuses is said with its cause and tried again at the next add: an instance
// freed meanwhile is taken. A path that is not there is no refusal.
TEST(InotifyHub, RefusalsAreToldApartFromMissingPathsAndTriedAgain) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    HubFixture f;
    Seen seen;
    f.refusals->instance = EMFILE;
    auto refused = f.hub->add(f.folder.path(), IN_CREATE, seen.handlers());
    EXPECT_FALSE(refused.watch);
    EXPECT_EQ(refused.error, EMFILE);
    EXPECT_TRUE(InotifyHub::isRefusal(refused.error));
    EXPECT_FALSE(f.hub->hasInstance());

    f.refusals->instance = 0;
    f.refusals->watch = ENOSPC;
    refused = f.hub->add(f.folder.path(), IN_CREATE, seen.handlers());
    EXPECT_FALSE(refused.watch);
    EXPECT_EQ(refused.error, ENOSPC);
    EXPECT_TRUE(f.hub->hasInstance());

    f.refusals->watch = 0;
    const auto missing =
        f.hub->add(f.folder.filePath(QStringLiteral("missing")), IN_CREATE, seen.handlers());
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(InotifyHub::isRefusal(missing.error));
    EXPECT_TRUE(f.hub->add(f.folder.path(), IN_CREATE, seen.handlers()).watch);
    EXPECT_EQ(f.refusals->instancesMade, 1);

    EXPECT_TRUE(InotifyHub::refusalText(EMFILE).contains(QStringLiteral("max_user_instances")));
    EXPECT_TRUE(InotifyHub::refusalText(ENOSPC).contains(QStringLiteral("max_user_watches")));
}
