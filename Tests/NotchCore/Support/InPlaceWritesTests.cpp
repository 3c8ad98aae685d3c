// Another program writes into the file in place (opened with truncation, as editors, a shell's
// redirection and `cp` do) in the moment between the exchange that put the writer's file in
// place and the writer's look at what it put there. That inode is then the other program's
// version: it is never reported as the writer's, so that the next look reads it; whether the
// writer watched the file for it (in an instance of its own or one kept from save to save, where
// what earlier saves' watches left must not count) or, given no inotify instance or where the
// watch lost events, read it back.
#include "InterposedFileRenames.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/KeptInotify.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray inPlaceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Truncates the file and writes `data` into the same inode, then sets its modification time
// back to what it was before, as `cp -p` does, or as a clock coarser than the moment leaves it.
bool writeInPlaceKeepingTime(const QString& path, const QByteArray& data) {
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (::stat(native.constData(), &before) != 0) {
        return false;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool wrote = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const bool timed = ::futimens(fd, times) == 0;
    return ::close(fd) == 0 && wrote && timed;
}

struct InPlaceCase {
    const char* why;
    std::function<bool(const QString&)> write;
    QByteArray left;
};

const InPlaceCase inPlaceCases[] = {
    {"nothing written: the version is the writer's", [](const QString&) { return true; }, "ours"},
    {"a longer text", [](const QString& p) { return writeInPlace(p, "their text"); }, "their text"},
    {"emptied, nothing written yet", [](const QString& p) { return writeInPlace(p, ""); }, ""},
    {"as many bytes", [](const QString& p) { return writeInPlace(p, "them"); }, "them"},
    // Size and modification time as the writer left them: only the change time, which the
    // writer's own renames move too, differs, and not at all within one tick of a coarse clock.
    {"as many bytes, the time set back",
     [](const QString& p) { return writeInPlaceKeepingTime(p, "them"); }, "them"},
};

// How the file is watched for each case.
struct Watching {
    // Through these calls, an instance of each write's own, or through the kept instance.
    InotifyCalls* inotify = nullptr;
    KeptInotify* kept = nullptr;
    // Whether they give a watch.
    bool watched = true;
    // Saves of the file before, as "read" again.
    int earlierSaves = 0;
};

// Writes "ours" over "read" with every case's write ordered right after the exchange.
void writeEachCase(const Watching& watching) {
    for (const InPlaceCase& c : inPlaceCases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.json"));
        ASSERT_TRUE(replaceByRename(path, "read"));
        for (int save = 0; save < watching.earlierSaves; ++save) {
            SafeFileWriter::Steps steps;
            steps.keepUnread = true;
            steps.replaces = FileAside::stampOf(path);
            steps.inotify = watching.inotify;
            steps.keptInotify = watching.kept;
            const SafeFileWriter::Result saved =
                SafeFileWriter::write(path, "read", SafeFileWriter::Folder::makePrivate, steps);
            ASSERT_TRUE(saved.ok) << saved.error.toStdString();
            // The end of the watch before, or an event it had after its look, is not this one's.
            ASSERT_EQ(saved.written, FileAside::stampOf(path)) << "save " << save;
        }
        InterposedFileRenames renames;
        bool wrote = false;
        renames.afterExchange = [&] { wrote = c.write(path); };
        SafeFileWriter::Steps steps;
        steps.keepUnread = true;
        steps.replaces = FileAside::stampOf(path);
        steps.replacedMaximum = 1024;
        steps.renames = &renames;
        steps.inotify = watching.inotify;
        steps.keptInotify = watching.kept;

        const SafeFileWriter::Result result =
            SafeFileWriter::write(path, "ours", SafeFileWriter::Folder::makePrivate, steps);

        ASSERT_TRUE(wrote) << "the other program wrote in between";
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(inPlaceBytes(path), c.left);
        EXPECT_FALSE(result.replaced) << "the version read is the one replaced";
        EXPECT_EQ(result.withoutWatch, !watching.watched) << "the fallback is told to the caller";
        if (c.left == "ours") {
            EXPECT_EQ(result.written, FileAside::stampOf(path)) << "the writer's own version";
        } else {
            EXPECT_FALSE(result.written) << "the next look reads the file";
        }
    }
}

// The system's calls, but a watch is never removed: what comes to an earlier save's file after
// its look keeps arriving in the instance while later saves watch theirs.
class WatchesKeptCalls final : public InotifyCalls {
public:
    int init() override { return system_.init(); }
    int addWatch(int instance, const QByteArray& path, std::uint32_t mask) override {
        return system_.addWatch(instance, path, mask);
    }
    int removeWatch(int, int) override { return 0; }

private:
    LinuxInotifyCalls system_;
};

SafeFileWriter::Result saveWatched(const QString& path, const QByteArray& contents,
                                   KeptInotify& kept, FileRenameCalls* renames = nullptr) {
    SafeFileWriter::Steps steps;
    steps.keepUnread = true;
    steps.replaces = FileAside::stampOf(path);
    steps.replacedMaximum = 1024;
    steps.renames = renames;
    steps.keptInotify = &kept;
    return SafeFileWriter::write(path, contents, SafeFileWriter::Folder::makePrivate, steps);
}

// Events of another file, more than an instance queues (alternating, so that none merges with
// the one before): the queue overflows, and what comes after is lost.
bool overflowQueue(const QString& path) {
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    const int queued = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt() : 0;
    const QByteArray native = QFile::encodeName(path);
    for (int i = 0; i <= queued / 2; ++i) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::close(fd) != 0 || ::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0) {
            return false;
        }
    }
    return queued > 0;
}

} // namespace

TEST(InPlaceWrites, AnotherProgramsWriteIntoTheFileJustPutInPlaceIsNotTakenForTheWritersOwn) {
    if (const QString refusal = inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    const auto refusals = std::make_shared<RefusingInotifyCalls::Refusals>();
    RefusingInotifyCalls inotify(refusals);

    writeEachCase({&inotify});

    EXPECT_EQ(refusals->watchesAdded, int(std::size(inPlaceCases))) << "each write watched";
}

TEST(InPlaceWrites, AfterManySavesInOneKeptInstanceTheWriteIntoTheFileIsStillTold) {
    if (const QString refusal = inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    const auto refusals = std::make_shared<RefusingInotifyCalls::Refusals>();
    RefusingInotifyCalls inotify(refusals);
    KeptInotify kept(&inotify);
    constexpr int earlierSaves = 40;

    writeEachCase({nullptr, &kept, true, earlierSaves});

    EXPECT_EQ(refusals->instancesMade, 1) << "made at the first save, and kept";
    EXPECT_EQ(refusals->watchesAdded, int(std::size(inPlaceCases)) * (earlierSaves + 1));
}

TEST(InPlaceWrites, WithoutAWatchTheWriteIsToldByItsBytes) {
    const auto refusals = std::make_shared<RefusingInotifyCalls::Refusals>();
    refusals->instance = EMFILE;
    RefusingInotifyCalls inotify(refusals);

    writeEachCase({&inotify, nullptr, false});

    EXPECT_EQ(refusals->instancesAsked, int(std::size(inPlaceCases)));
}

TEST(InPlaceWrites, AnEarlierSavesEventsDoNotCountForALaterOne) {
    if (const QString refusal = inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    QTemporaryDir dir;
    const QString notes = dir.filePath(QStringLiteral("notes.json"));
    const QString history = dir.filePath(QStringLiteral("history.json"));
    ASSERT_TRUE(replaceByRename(notes, "read"));
    ASSERT_TRUE(replaceByRename(history, "read"));
    WatchesKeptCalls calls;
    KeptInotify kept(&calls);
    ASSERT_TRUE(saveWatched(notes, "ours", kept).written);
    // Queued before the next save's watch began, and while it lasts.
    ASSERT_TRUE(writeInPlace(notes, "theirs, before"));
    InterposedFileRenames renames;
    bool wrote = false;
    renames.afterExchange = [&] { wrote = writeInPlace(notes, "theirs, meanwhile"); };

    const SafeFileWriter::Result result = saveWatched(history, "ours", kept, &renames);

    ASSERT_TRUE(wrote);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.written, FileAside::stampOf(history)) << "the version is the save's own";
}

TEST(InPlaceWrites, WhereTheWatchLostEventsTheWriteIsToldByItsBytes) {
    if (const QString refusal = inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    struct LostCase {
        const char* why;
        QByteArray theirs; // empty: nothing written
    };
    const LostCase cases[] = {{"nothing written: the save's own version", {}},
                              {"as many bytes, the time set back: not the save's", "them"}};
    for (const LostCase& c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString notes = dir.filePath(QStringLiteral("notes.json"));
        const QString history = dir.filePath(QStringLiteral("history.json"));
        ASSERT_TRUE(replaceByRename(notes, "read"));
        ASSERT_TRUE(replaceByRename(history, "read"));
        WatchesKeptCalls calls;
        KeptInotify kept(&calls);
        ASSERT_TRUE(saveWatched(notes, "ours", kept).written);
        InterposedFileRenames renames;
        bool overflowed = false;
        renames.afterExchange = [&] {
            overflowed = overflowQueue(notes) &&
                         (c.theirs.isEmpty() || writeInPlaceKeepingTime(history, c.theirs));
        };

        const SafeFileWriter::Result result = saveWatched(history, "ours", kept, &renames);

        ASSERT_TRUE(overflowed);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_FALSE(result.withoutWatch) << "watched; only the queue ran over";
        if (c.theirs.isEmpty()) {
            EXPECT_EQ(result.written, FileAside::stampOf(history)) << "read back: the save's own";
        } else {
            EXPECT_FALSE(result.written) << "the next look reads the file";
        }
    }
}
