#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "OtherProgramWrites.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"
#include "WaitFor.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/WatchedFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A watched notes file on a hub that refuses what the test says, told changes counted, the
// scheduler's time in the test's hands.
struct Watched {
    explicit Watched(const QString& path, int refusedInstance = 0) {
        refusals->instance = refusedInstance;
        hub = RefusingInotifyCalls::hub(refusals);
        watched =
            std::make_unique<WatchedFile>(path, *hub, scheduler, Log::notes(),
                                          QStringLiteral("файла заметок"), [this] { ++told; });
    }

    // The change reached the watch (in real time: the system's events come through the event
    // loop), then the burst settled (on the scheduler's time).
    bool tellsOnce() {
        const int before = told;
        if (!test::waitFor([&] { return watched->isSettling(); })) {
            return false;
        }
        scheduler.advance(WatchedFile::settleTime - 0.01);
        if (told != before) {
            return false;
        }
        scheduler.advance(0.01);
        return told == before + 1 && !watched->isSettling();
    }

    std::shared_ptr<RefusingInotifyCalls::Refusals> refusals =
        std::make_shared<RefusingInotifyCalls::Refusals>();
    std::unique_ptr<InotifyHub> hub;
    ManualClock clock;
    FakeScheduler scheduler{clock};
    int told = 0;
    std::unique_ptr<WatchedFile> watched;
};

} // namespace

// Each way another program changes the file is told once it settles: written in place, replaced
// by a rename, removed, written anew, moved away; and the same through a link to a file kept in
// another folder, whose target is where the other program writes.
TEST(WatchedFile, EachWayAnotherProgramChangesTheFileIsToldOnce) {
    // Each event of the watch is tested; the polls are the next tests'.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    struct Change {
        const char* name;
        std::function<bool(const QString&)> make;
    };
    const Change changes[] = {
        {"written in place", [](const QString& path) { return writeInPlace(path, "[1]"); }},
        {"replaced by a rename", [](const QString& path) { return replaceByRename(path, "[2]"); }},
        {"removed", [](const QString& path) { return QFile::remove(path); }},
        {"written anew", [](const QString& path) { return writeInPlace(path, "[3]"); }},
        {"moved away", [](const QString& path) { return QFile::rename(path, path + ".old"); }},
    };
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "through a link" : "the file itself");
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath("data") && QDir(dir.path()).mkpath("kept"));
        const QString path = dir.filePath("data/notes.json");
        const QString target = linked ? dir.filePath("kept/notes.json") : path;
        ASSERT_TRUE(writeInPlace(target, "[]"));
        if (linked) {
            ASSERT_TRUE(QFile::link(target, path));
        }
        Watched file(path);
        ASSERT_TRUE(file.watched->isWatching());
        ASSERT_FALSE(file.watched->isPolling());
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            ASSERT_TRUE(change.make(target));
            EXPECT_TRUE(file.tellsOnce());
        }
        // Another file in the folder is none of its business.
        ASSERT_TRUE(writeInPlace(dir.filePath("data/dictation.json"), "[]"));
        ASSERT_TRUE(writeInPlace(target, "[4]"));
        EXPECT_TRUE(file.tellsOnce());
        EXPECT_EQ(file.told, static_cast<int>(std::size(changes)) + 1);
    }
}

// Where the system refuses inotify, the log says so once, and a change is told within the
// poll's interval, once: a turn that finds the file as it was tells nothing (the notes would be
// read again for nothing), and the refused watch is tried again once a minute, not at every turn
// (each try costs a new instance). Once a watch can be had again the poll stops and changes come
// through the watch.
TEST(WatchedFile, WithInotifyRefusedItPollsSaysSoOnceAndWatchesAgainWhenItCan) {
    // It watches again once the system gives an instance, which a busy machine does not.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.json");
    ASSERT_TRUE(writeInPlace(path, "[]"));
    CategoryLog log("com.orvak.notch.notes");
    Watched file(path, EMFILE);
    EXPECT_FALSE(file.watched->isWatching());
    EXPECT_TRUE(file.watched->isPolling());

    ASSERT_TRUE(replaceByRename(path, "[1]"));
    file.scheduler.advance(WatchedFile::pollInterval);
    EXPECT_EQ(file.told, 1) << "told within the poll's interval";
    const int asked = file.refusals->instancesAsked;
    for (int turn = 0; turn < 5; ++turn) {
        file.scheduler.advance(WatchedFile::pollInterval);
    }
    EXPECT_EQ(file.told, 1) << "nothing told while the file stays as it was";
    ASSERT_TRUE(writeInPlace(path, "[22]"));
    file.scheduler.advance(WatchedFile::pollInterval);
    EXPECT_EQ(file.told, 2);
    EXPECT_EQ(file.refusals->instancesAsked, asked) << "the refused watch tried at every turn";
    EXPECT_EQ(log.count(QStringLiteral("Изменения файла заметок не отслеживаются (")), 1);
    EXPECT_TRUE(log.count(QStringLiteral("max_user_instances")) == 1);

    file.refusals->instance = 0;
    file.scheduler.advance(WatchedFile::watchRetryInterval);
    EXPECT_TRUE(file.watched->isWatching());
    EXPECT_FALSE(file.watched->isPolling());
    const int polled = file.told;
    file.scheduler.advance(10 * WatchedFile::pollInterval);
    EXPECT_EQ(file.told, polled) << "no poll once watched";
    ASSERT_TRUE(writeInPlace(path, "[2]"));
    EXPECT_TRUE(file.tellsOnce());
}

// A folder removed under the watch: it is polled for until it is back, then watched again.
TEST(WatchedFile, AFolderGoneIsPolledForUntilItIsBack) {
    // The watch taken up again is tested.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/notes.json";
    ASSERT_TRUE(writeInPlace(path, "[]"));
    Watched file(path);
    ASSERT_TRUE(file.watched->isWatching());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(test::waitFor([&] { return file.watched->isPolling(); }));
    EXPECT_FALSE(file.watched->isWatching());

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeInPlace(path, "[1]"));
    const int before = file.told;
    file.scheduler.advance(WatchedFile::pollInterval);
    EXPECT_GT(file.told, before) << "what came while it was not watched";
    EXPECT_TRUE(file.watched->isWatching());
    ASSERT_TRUE(writeInPlace(path, "[2]"));
    EXPECT_TRUE(file.tellsOnce());
}
