#include "ImmutableFile.h"
#include "NoFileOverride.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "SmallFileSystem.h"
#include "TimedSleep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The bytes the database takes on its disk: the file, its log and its shared memory.
qint64 databaseBytes(const QString& path) {
    qint64 total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        total += QFileInfo(path + QLatin1String(suffix)).size();
    }
    return total;
}

qint64 freeBytes(const QString& folder) {
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0) {
        return -1;
    }
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

// Takes every free byte of the disk with `file`.
void fill(const QString& file) {
    QFile filler(file);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size() && filler.flush()) {
    }
}

// Mounts `path`, a file or a folder, read-only over itself (on), or takes that mount away again.
bool mountReadOnly(const QString& path, bool on) {
    const QByteArray native = QFile::encodeName(path);
    if (!on) {
        return ::umount2(native.constData(), MNT_DETACH) == 0;
    }
    return ::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                   nullptr) == 0;
}

// A notification as the recorder writes one: a title and a short body.
QByteArray smallNotification(int i) {
    return NotificationDatabaseWriter::payload(
        QStringLiteral("Сообщение %1").arg(i), QStringLiteral("Короткий текст уведомления"),
        QStringLiteral("%1@:1.7@bus").arg(i), 700'000'000 + i);
}

// One as long as the recorder keeps them.
QByteArray longNotification(int i) {
    return NotificationDatabaseWriter::payload(
        QStringLiteral("Длинное %1").arg(i), QString(2048, QChar(0x0436)),
        QStringLiteral("%1@:1.7@bus").arg(i), 700'000'000 + i);
}

bool writeOne(NotificationDatabaseWriter& writer, const QByteArray& payload, Date date) {
    const bool written = writer.begin() &&
                         writer.insert(QStringLiteral("org.example.Tool"), payload, date) &&
                         writer.commit();
    if (!written) {
        writer.rollback();
    }
    return written;
}

} // namespace

// The database lives in the runtime folder, which is memory: after 10,000 notifications, each
// written as it came, its files together stay under 1 MB while it keeps the newest 1,000 (the log
// would otherwise stay at 4 MB).
TEST(NotificationDatabaseWriter, ItsFilesStaySmallForTheRowsItKeeps) {
    // In memory where it may be mounted, as the runtime folder is: a disk syncs every commit.
    SmallFileSystem memory("8m");
    QTemporaryDir folder;
    const QString path =
        (memory.isMounted() ? memory.path() : folder.path()) + QStringLiteral("/Notifications/db");
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 10'000; ++i) {
        ASSERT_TRUE(writeOne(*writer, smallNotification(i), 700'000'000 + i)) << i;
    }
    EXPECT_LT(databaseBytes(path), 1024 * 1024) << "db " << QFileInfo(path).size() << ", log "
                                                << QFileInfo(path + QStringLiteral("-wal")).size();
}

// A write that fails on a disk that filled up takes nothing of it: the disk has as much room
// afterwards as before the try, and what fits is written.
TEST(NotificationDatabaseWriter, AWriteThatFailsOnAFullDiskGivesBackTheRoomItTook) {
    SmallFileSystem disk("2m");
    if (!disk.isMounted()) {
        GTEST_SKIP() << "no small tmpfs can be mounted here: " << disk.error();
    }
    const QString path = disk.path() + QStringLiteral("/Notifications/db");
    auto writer = NotificationDatabaseWriter::open(path);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(writeOne(*writer, smallNotification(i), 700'000'000 + i));
    }
    const QString filler = disk.path() + QStringLiteral("/filler");
    fill(filler);
    constexpr qint64 freed = 256 * 1024;
    ASSERT_EQ(::truncate(QFile::encodeName(filler).constData(), QFileInfo(filler).size() - freed),
              0);
    const qint64 room = freeBytes(disk.path());
    ASSERT_GE(room, freed);

    // A hundred long notifications need more than that.
    ASSERT_TRUE(writer->begin());
    bool inserted = true;
    for (int i = 0; inserted && i < 100; ++i) {
        inserted =
            writer->insert(QStringLiteral("org.example.Tool"), longNotification(i), 700'001'000 + i)
                .has_value();
    }
    EXPECT_FALSE(inserted && writer->commit());
    EXPECT_EQ(writer->failure(), ENOSPC);
    writer->rollback();
    EXPECT_GE(freeBytes(disk.path()), room) << "the failed try keeps none of the room";

    // One at a time, some of them fit.
    int written = 0;
    while (written < 100 && writeOne(*writer, longNotification(written), 700'001'000 + written)) {
        ++written;
    }
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 100);
}

// A database file that may not be written (as root, whose rights pass a file's mode: an immutable
// file, or a read-only mount of it): the writer says so, with the system's cause, rather than
// opening it read-only and failing every write with some other error; once it may be written
// again, the next write goes in without a new writer.
TEST(NotificationDatabaseWriter, AReadOnlyDatabaseIsRefusedByNameAndWrittenOnceWritableAgain) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file immutable or mount it read-only";
    }
    struct Case {
        const char* name;
        std::function<bool(const QString&, bool)> readOnly;
        int cause;
    };
    const Case cases[] = {
        {"immutable", setImmutable, EPERM},
        {"mounted read-only", mountReadOnly, EROFS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallFileSystem disk("1m"); // tmpfs keeps the immutable attribute, where /tmp may not
        ASSERT_TRUE(disk.isMounted()) << disk.error();
        const QString path = disk.path() + QStringLiteral("/Notifications/db");
        {
            auto writer = NotificationDatabaseWriter::open(path);
            ASSERT_TRUE(writer);
            ASSERT_TRUE(writeOne(*writer, smallNotification(1), 700'000'001));
        }
        ASSERT_TRUE(c.readOnly(path, true)) << std::strerror(errno);
        auto writer = NotificationDatabaseWriter::open(path);
        ASSERT_TRUE(writer);
        EXPECT_FALSE(writeOne(*writer, smallNotification(2), 700'000'002));
        EXPECT_EQ(writer->failure(), c.cause) << std::strerror(writer->failure());

        ASSERT_TRUE(c.readOnly(path, false)) << std::strerror(errno);
        EXPECT_TRUE(writeOne(*writer, smallNotification(3), 700'000'003))
            << std::strerror(writer->failure());
    }
}

// The database is gone and its folder takes no new files: made read-only by the user, immutable,
// or on a read-only disk. SQLite, refused the new file, opens it read-only instead and then finds
// nothing there; the writer names what the folder said, not a missing file, and makes the
// database once the folder takes files again.
TEST(NotificationDatabaseWriter, AFolderThatTakesNoNewFileIsNamedAsTheCause) {
    struct Case {
        const char* name;
        bool needsRoot;
        // Makes the folder take no new files (true) or take them again (false).
        std::function<bool(const QString& folder, bool)> refuse;
        int cause;
    };
    const Case cases[] = {
        {"made read-only", false,
         [](const QString& folder, bool on) {
             return ::chmod(QFile::encodeName(folder).constData(), on ? 0500 : 0700) == 0;
         },
         EACCES},
        {"immutable", true, setImmutable, EPERM},
        {"on a read-only disk", true, mountReadOnly, EROFS},
    };
    QStringList skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            skipped << QString::fromUtf8(c.name);
            continue;
        }
        // A tmpfs of its own where the test may mount: it keeps the immutable attribute, where
        // /tmp may not; else the folder it would be mounted on.
        SmallFileSystem disk("1m");
        ASSERT_TRUE(disk.isMounted() || !c.needsRoot) << disk.error();
        const QString folder = disk.path() + QStringLiteral("/Notifications");
        const QString path = folder + QStringLiteral("/db");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        ASSERT_TRUE(c.refuse(folder, true)) << std::strerror(errno);
        {
            // Root's power to write past a folder's mode given up, as the user has none.
            const NoFileOverride asOwner;
            ASSERT_TRUE(asOwner.usable());
            int cause = 0;
            EXPECT_FALSE(NotificationDatabaseWriter::open(
                path, nullptr, NotificationDatabaseWriter::defaultKeep, &cause));
            EXPECT_EQ(cause, c.cause) << std::strerror(cause);
        }
        ASSERT_TRUE(c.refuse(folder, false)) << std::strerror(errno);
        auto writer = NotificationDatabaseWriter::open(path);
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writeOne(*writer, smallNotification(1), 700'000'001));
    }
    if (!skipped.isEmpty()) {
        GTEST_SKIP() << "needs root: " << skipped.join(QStringLiteral(", ")).toStdString();
    }
}

// Another process holds the database's folder locked, as someone who opened it while it was open
// to others may for as long as she likes: opening the database, or making it anew after it was
// removed, waits no longer than for a busy database and fails with EWOULDBLOCK, and succeeds once
// she lets go.
TEST(NotificationDatabaseWriter, AFolderHeldLockedIsWaitedForNoLongerThanABusyDatabase) {
    struct Case {
        const char* name;
        bool madeBefore; // the database, before she takes the lock
        // What is tried while the folder is held: whether it was written, the cause set.
        std::function<bool(const QString& path, std::unique_ptr<NotificationDatabaseWriter>&,
                           int* cause)>
            attempt;
    };
    const Case cases[] = {
        {"opening it", false,
         [](const QString& path, std::unique_ptr<NotificationDatabaseWriter>& writer, int* cause) {
             writer = NotificationDatabaseWriter::open(
                 path, nullptr, NotificationDatabaseWriter::defaultKeep, cause);
             return writer != nullptr;
         }},
        {"making it anew after it was removed", true,
         [](const QString& path, std::unique_ptr<NotificationDatabaseWriter>& writer, int* cause) {
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 QFile::remove(path + QLatin1String(suffix));
             }
             const bool written = writeOne(*writer, smallNotification(1), 700'000'001);
             *cause = writer->failure();
             return written;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir holder;
        const QString folder = holder.filePath(QStringLiteral("Notifications"));
        const QString path = folder + QStringLiteral("/db");
        ASSERT_TRUE(QDir().mkpath(folder));
        std::unique_ptr<NotificationDatabaseWriter> writer;
        if (c.madeBefore) {
            writer = NotificationDatabaseWriter::open(path);
            ASSERT_TRUE(writer);
        }
        // Her descriptor: a lock of its own, whichever process holds it.
        const int hers = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(hers, 0);
        ASSERT_EQ(::flock(hers, LOCK_EX), 0);

        int cause = 0;
        auto attempt =
            std::async(std::launch::async, [&] { return c.attempt(path, writer, &cause); });
        const bool answered =
            attempt.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ::close(hers); // lets a writer that waits for her go on
        EXPECT_TRUE(answered) << "waits for as long as she holds the folder";
        EXPECT_FALSE(attempt.get());
        EXPECT_EQ(cause, EWOULDBLOCK) << std::strerror(cause);

        if (!writer) {
            writer = NotificationDatabaseWriter::open(path);
        }
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writeOne(*writer, smallNotification(2), 700'000'002));
    }
}

// Another writer holds the database's write lock (the user's sqlite3, another session's recorder
// committing, a backup): a write waits for it up to the busy timeout, although it reads the
// database before it writes, goes in once the other lets go, and is refused with EWOULDBLOCK only
// once the time is up. The other writer lets go only once the write is seen waiting for it.
TEST(NotificationDatabaseWriter, AnotherWritersLockIsWaitedForUpToTheBusyTimeout) {
    struct Case {
        const char* name;
        bool letsGo;
    };
    for (const Case& c : {Case{"she lets go while it waits", true}, Case{"she keeps it", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir holder;
        const QString path = holder.filePath(QStringLiteral("db"));
        std::unique_ptr<NotificationDatabaseWriter> writer = NotificationDatabaseWriter::open(path);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writeOne(*writer, smallNotification(1), 700'000'001));
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &other,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

        std::atomic<pid_t> thread = 0;
        const auto started = std::chrono::steady_clock::now();
        auto attempt = std::async(std::launch::async, [&] {
            thread = pid_t(::gettid());
            return writeOne(*writer, smallNotification(2), 700'000'002);
        });
        const auto answered = [&] {
            return attempt.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        bool seenWaiting = false;
        if (c.letsGo) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    seenWaiting =
                        thread != 0 && sleepsInATimedSleep(::getpid(), thread).value_or(false);
                    return seenWaiting || answered();
                },
                60000));
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        const bool ended = attempt.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_TRUE(ended);
        const bool written = attempt.get();
        if (c.letsGo) {
            EXPECT_TRUE(seenWaiting) << "answered at once instead of waiting for her";
            EXPECT_TRUE(written) << std::strerror(writer->failure());
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(writer->failure(), EWOULDBLOCK) << std::strerror(writer->failure());
            EXPECT_GE(waitedMs, NotificationDatabaseWriter::busyTimeoutMs * 9 / 10);
        }
        EXPECT_TRUE(writeOne(*writer, smallNotification(3), 700'000'003));
    }
}
