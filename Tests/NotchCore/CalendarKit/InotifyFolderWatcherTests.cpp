#include "NotchCore/CalendarKit/InotifyFolderWatcher.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"
#include "VdirFixture.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace quillmere;
using test::VdirFixture;
using test::waitFor;

TEST(InotifyFolderWatcher, ReportsInPlaceRewritesAndTellsWhatItCannotWatch) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    VdirFixture store;
    const QString folder = store.calendar(QStringLiteral("c"));
    const QString path = store.item(QStringLiteral("c/a.ics"), {});
    InotifyHub inotify;
    InotifyFolderWatcher watcher(inotify);
    int changes = 0;
    watcher.onChange = [&] { ++changes; };

    EXPECT_FALSE(watcher.watch({folder, folder + QStringLiteral("/missing")}));
    EXPECT_TRUE(watcher.watch({folder}));

    // Rewritten in place (same inode), as some programs do.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    }
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));

    // A removed folder is reported and can no longer be watched.
    changes = 0;
    QDir(folder).removeRecursively();
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    EXPECT_FALSE(watcher.watch({folder}));
}

// A folder watched both ways (for its files and for entries coming and going) reports both, on
// the one instance; what the system refuses is told apart from a folder that is not there.
TEST(InotifyFolderWatcher, AFolderWatchedBothWaysReportsBothAndRefusalsAreTold) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    VdirFixture store;
    const QString folder = store.calendar(QStringLiteral("c"));
    auto refusals = std::make_shared<test::RefusingInotifyCalls::Refusals>();
    const auto inotify = test::RefusingInotifyCalls::hub(refusals);
    InotifyFolderWatcher watcher(*inotify);
    int changes = 0;
    int entries = 0;
    watcher.onChange = [&] { ++changes; };
    watcher.onEntryChange = [&] { ++entries; };

    refusals->instance = EMFILE;
    EXPECT_FALSE(watcher.watch({folder}));
    EXPECT_EQ(watcher.refusal(), EMFILE);
    refusals->instance = 0;
    refusals->watch = ENOSPC;
    EXPECT_FALSE(watcher.watchEntries({folder + QStringLiteral("/a.ics")}));
    EXPECT_EQ(watcher.refusal(), ENOSPC);
    refusals->watch = 0;
    EXPECT_FALSE(watcher.watch({folder + QStringLiteral("/missing")}));
    EXPECT_EQ(watcher.refusal(), 0);

    ASSERT_TRUE(watcher.watch({folder}));
    ASSERT_TRUE(watcher.watchEntries({folder + QStringLiteral("/a.ics")}));
    EXPECT_EQ(refusals->instancesMade, 1);
    EXPECT_EQ(inotify->watchCount(), 1);
    store.item(QStringLiteral("c/a.ics"), {});
    ASSERT_TRUE(waitFor([&] { return changes > 0 && entries > 0; }));

    // Entries no longer followed: the files still are.
    ASSERT_TRUE(watcher.watchEntries({}));
    changes = 0;
    store.item(QStringLiteral("c/b.ics"), {});
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
}
