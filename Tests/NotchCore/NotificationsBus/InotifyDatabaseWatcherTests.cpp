#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"

#include "NotchCore/Notifications/InotifyDatabaseWatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

using namespace quillmere;

namespace {

constexpr int watchDeadlineMs = 30000;

// Events are queued by the system call that caused them: a few turns of the event loop hand
// them over, however slow the machine.
void handOverEvents() {
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

} // namespace

// Each way a writer changes the database's files is reported; the files of the folder that are
// not the database's (the lock files a writer or a reader takes in its turn) are not.
TEST(InotifyDatabaseWatcher, ReportsTheDatabasesFilesAndNoOthers) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("db"));
    ASSERT_TRUE(writeFile(database, "start"));
    // A write-ahead log its writer keeps open: only its growth tells of a write.
    const int log = ::open(QFile::encodeName(database + QStringLiteral("-wal")).constData(),
                           O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    InotifyHub inotify;
    InotifyDatabaseWatcher watcher(inotify);
    int changes = 0;
    watcher.onChange = [&changes] { ++changes; };
    ASSERT_TRUE(watcher.watch(database));

    struct Case {
        const char* name;
        bool reported;
        std::function<bool()> act;
    };
    const Case cases[] = {
        {"the lock file of a turn comes", false,
         [&] { return writeFile(folder.filePath(QStringLiteral("db.lock")), "host"); }},
        {"the lock file of a turn goes", false,
         [&] { return QFile::remove(folder.filePath(QStringLiteral("db.lock"))); }},
        {"the recorder's lock is written", false,
         [&] { return writeFile(folder.filePath(QStringLiteral("recorder.lock")), "x"); }},
        {"a file named like the database", false,
         [&] { return writeFile(folder.filePath(QStringLiteral("db-old")), "x"); }},
        {"the database is written and closed", true, [&] { return writeFile(database, "row"); }},
        {"a rollback journal comes", true,
         [&] { return writeFile(database + QStringLiteral("-journal"), "j"); }},
        {"the rollback journal goes", true,
         [&] { return QFile::remove(database + QStringLiteral("-journal")); }},
        {"the open log grows", true, [&] { return ::write(log, "frame", 5) == 5; }},
        {"the database is replaced", true,
         [&] {
             return writeFile(folder.filePath(QStringLiteral("db.new")), "new") &&
                    ::rename(
                        QFile::encodeName(folder.filePath(QStringLiteral("db.new"))).constData(),
                        QFile::encodeName(database).constData()) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handOverEvents();
        changes = 0;
        ASSERT_TRUE(c.act());
        if (c.reported) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, watchDeadlineMs));
        } else {
            handOverEvents();
            EXPECT_EQ(changes, 0);
        }
    }
    ::close(log);
}

// The folder goes: that is reported, and it cannot be watched until it is back.
TEST(InotifyDatabaseWatcher, AFolderThatGoesIsReportedAndWatchedAgainOnceBack) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    QTemporaryDir holder;
    const QString folder = holder.filePath(QStringLiteral("Notifications"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString database = folder + QStringLiteral("/db");
    InotifyHub inotify;
    InotifyDatabaseWatcher watcher(inotify);
    int changes = 0;
    watcher.onChange = [&changes] { ++changes; };
    ASSERT_TRUE(watcher.watch(database));
    EXPECT_TRUE(watcher.watch(database)) << "asked again, the watch stays";

    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, watchDeadlineMs));
    EXPECT_FALSE(watcher.watch(database));

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(watcher.watch(database));
    changes = 0;
    ASSERT_TRUE(writeFile(database, "row"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, watchDeadlineMs));

    // Nothing once unwatched.
    watcher.unwatch();
    handOverEvents();
    changes = 0;
    ASSERT_TRUE(writeFile(database, "more"));
    handOverEvents();
    EXPECT_EQ(changes, 0);
}

// A folder the user linked elsewhere is watched where it lies. A link at the database's own name
// is not followed: the recorder writes a file of its own in its place, in that folder, and what
// happens where the link led is no change of the database.
TEST(InotifyDatabaseWatcher, ALinkedFolderIsWatchedWhereItLiesALinkedDatabaseIsNot) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    QTemporaryDir holder;
    const QString elsewhere = holder.filePath(QStringLiteral("elsewhere"));
    const QString hers = holder.filePath(QStringLiteral("hers"));
    const QString folder = holder.filePath(QStringLiteral("Notifications"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(hers));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    const QString target = hers + QStringLiteral("/notifications.sqlite");
    ASSERT_TRUE(writeFile(target, "start"));
    const QString database = folder + QStringLiteral("/db");
    ASSERT_TRUE(QFile::link(target, database));
    InotifyHub inotify;
    InotifyDatabaseWatcher watcher(inotify);
    int changes = 0;
    watcher.onChange = [&changes] { ++changes; };
    ASSERT_TRUE(watcher.watch(database));

    ASSERT_TRUE(writeFile(database + QStringLiteral("-wal"), "w"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, watchDeadlineMs))
        << "the log in the folder the user's link leads to";
    handOverEvents();
    changes = 0;
    ASSERT_TRUE(writeFile(target + QStringLiteral("-journal"), "j"));
    handOverEvents();
    EXPECT_EQ(changes, 0) << "where the link at the database's name leads";
}

// Where the system gives no watch (the user's instances or watches used up) the watcher says why,
// for the service to poll and to tell; a folder that is not there is no refusal.
TEST(InotifyDatabaseWatcher, TellsTheSystemsRefusalFromAFolderNotThere) {
    // The watch itself is tested: there is nothing to test without one.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    auto refusals = std::make_shared<test::RefusingInotifyCalls::Refusals>();
    const auto inotify = test::RefusingInotifyCalls::hub(refusals);
    InotifyDatabaseWatcher watcher(*inotify);
    QTemporaryDir holder;
    const QString database = holder.filePath(QStringLiteral("db"));

    refusals->instance = EMFILE;
    EXPECT_FALSE(watcher.watch(database));
    EXPECT_EQ(watcher.refusal(), EMFILE);
    refusals->instance = 0;
    refusals->watch = ENOSPC;
    EXPECT_FALSE(watcher.watch(database));
    EXPECT_EQ(watcher.refusal(), ENOSPC);
    refusals->watch = 0;
    EXPECT_FALSE(watcher.watch(holder.filePath(QStringLiteral("missing/db"))));
    EXPECT_EQ(watcher.refusal(), 0);
    EXPECT_TRUE(watcher.watch(database));
    EXPECT_EQ(watcher.refusal(), 0);
}
