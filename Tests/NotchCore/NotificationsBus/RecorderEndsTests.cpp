#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "ForeignLockHolder.h"
#include "ManualClock.h"
#include "ModelHarness.h"
#include "NotchCore/Notifications/LiveNotificationMirror.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotificationServerOnBus.h"
#include "RecorderProcess.h"
#include "SmallFileSystem.h"
#include "TimedSleep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Stands for another user of the machine.
constexpr uid_t herUid = 65534;
// A recorder refused by the database tries again after a pause that doubles up to a minute.
constexpr int roomBackDeadlineMs = 180000;

const QByteArray heldLock = QByteArray::number(EWOULDBLOCK);

// A Notifications folder in a folder open to her, as a runtime folder under /run/user is.
struct FolderOpenToHer {
    FolderOpenToHer() {
        ::chmod(QFile::encodeName(holder.path()).constData(), 0755);
        QDir().mkpath(folder);
    }
    QTemporaryDir holder;
    QString folder = holder.filePath(QStringLiteral("Notifications"));
    QString database = folder + QStringLiteral("/db");
};

// Whether the process is stopped (SIGSTOP taken, not only sent) before the deadline.
bool isStopped(qint64 pid) {
    return QTest::qWaitFor(
        [&] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) {
                return false;
            }
            // "PID (NAME) STATE ...": the name may hold anything but ends at the last ')'.
            const QByteArray line = stat.readAll();
            const qsizetype name = line.lastIndexOf(')');
            return name >= 0 && line.mid(name + 2, 1) == "T";
        },
        recordersDeadlineMs);
}

} // namespace

// Notifications wait in memory while another user's program holds the database's folder locked.
// However the recorder is told to end (a signal, or its bus going as the session ends), it gives
// them one last write: where she has let go by then they are all in the database and it ends with
// 0; where she still holds it they are counted, on standard error and in a "lost" line, and it ends
// with 5. The recorder is stopped while her lock goes and the end comes, so that no try of its own
// can come between the two: what it writes, it writes as it ends.
TEST(RecorderEnds, WhatWaitsIsWrittenOrCountedAtEveryEnd) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a program as another user";
    }
    struct Case {
        const char* name;
        int signal; // 0: the bus ends
        bool sheLetsGo;
    };
    // One bus for the cases that leave it running: starting its server is much of a case's time.
    NotificationServerOnBus shared;
    for (const Case& c :
         {Case{"SIGTERM, still held", SIGTERM, false}, Case{"SIGTERM, let go", SIGTERM, true},
          Case{"SIGINT, still held", SIGINT, false}, Case{"SIGINT, let go", SIGINT, true},
          Case{"SIGHUP, still held", SIGHUP, false}, Case{"SIGHUP, let go", SIGHUP, true},
          Case{"the bus ends, still held", 0, false}, Case{"the bus ends, let go", 0, true}}) {
        SCOPED_TRACE(c.name);
        std::optional<NotificationServerOnBus> own;
        NotificationServerOnBus& bus = c.signal == 0 ? own.emplace() : shared;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        const FolderOpenToHer open;
        ForeignLockHolder hers(QFile::encodeName(open.folder), herUid);
        ASSERT_TRUE(hers.isHolding());

        RecorderProcess recorder(bus.address(), open.database);
        ASSERT_TRUE(recorder.says("recording") && recorder.says("waiting 0 0 " + heldLock))
            << recorder.output().toStdString();
        const QStringList titles = numberedTitles("end", 3);
        ASSERT_TRUE(notifyAll({{bus.address(), titles}}));
        ASSERT_TRUE(recorder.says("waiting 3 0 " + heldLock)) << recorder.output().toStdString();

        ASSERT_EQ(::kill(pid_t(recorder.pid()), SIGSTOP), 0);
        ASSERT_TRUE(isStopped(recorder.pid()));
        if (c.sheLetsGo) {
            hers.letGo();
        }
        if (c.signal != 0) {
            ASSERT_EQ(::kill(pid_t(recorder.pid()), c.signal), 0);
        } else {
            bus.stopBus();
        }
        ASSERT_EQ(::kill(pid_t(recorder.pid()), SIGCONT), 0);

        if (c.sheLetsGo) {
            EXPECT_TRUE(recorder.endsWith(0)) << recorder.output().toStdString();
            EXPECT_EQ(waitForTitles(open.database, titles), QStringList());
            EXPECT_FALSE(recorder.output().contains("lost")) << recorder.output().toStdString();
        } else {
            EXPECT_TRUE(recorder.endsWith(5)) << recorder.output().toStdString();
            EXPECT_TRUE(recorder.says("lost 3 0 " + heldLock)) << recorder.output().toStdString();
            EXPECT_TRUE(recorder.logs("notifications not written by the end are lost: 3 waiting"))
                << recorder.output().toStdString();
        }
    }
}

// The recorder is kept from reading (stopped) while a flood comes and is answered, then told to
// end: it takes in everything the bus sent it by then, not one read of it, and writes every one.
// With room in memory for fewer than came, it writes as the memory fills. Where the bus ends, what
// the bus wrote into the recorder's socket before it went is all there is to take.
TEST(RecorderEnds, EverythingSentBeforeTheEndIsWritten) {
    struct Case {
        const char* name;
        int signal; // 0: the bus ends
        int count;
        QStringList more;
    };
    NotificationServerOnBus shared;
    for (const Case& c :
         {Case{"SIGTERM after 400", SIGTERM, 400, {}},
          Case{"SIGTERM after 400, memory for 100",
               SIGTERM,
               400,
               {QStringLiteral("--most-waiting"), QStringLiteral("100")}},
          Case{"SIGINT after 40", SIGINT, 40, {}}, Case{"the bus ends after 40", 0, 40, {}}}) {
        SCOPED_TRACE(c.name);
        std::optional<NotificationServerOnBus> own;
        NotificationServerOnBus& bus = c.signal == 0 ? own.emplace() : shared;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        const QTemporaryDir holder;
        const QString database = holder.filePath(QStringLiteral("Notifications/db"));
        RecorderProcess recorder(bus.address(), database, c.more);
        ASSERT_TRUE(recorder.says("recording")) << recorder.output().toStdString();

        ASSERT_EQ(::kill(pid_t(recorder.pid()), SIGSTOP), 0);
        ASSERT_TRUE(isStopped(recorder.pid()));
        const QStringList titles = numberedTitles("flood", c.count);
        ASSERT_TRUE(notifyAtOnce(bus.address(), titles));
        if (c.signal != 0) {
            ASSERT_EQ(::kill(pid_t(recorder.pid()), c.signal), 0);
        } else {
            bus.stopBus();
        }
        ASSERT_EQ(::kill(pid_t(recorder.pid()), SIGCONT), 0);

        EXPECT_TRUE(recorder.endsWith(0)) << recorder.output().toStdString();
        EXPECT_EQ(waitForTitles(database, titles, 0), QStringList())
            << recorder.output().toStdString();
    }
}

// A flood still coming in when the time for the end's reading is up (at most 3 s, here none) is
// cut there: what was read is written, and the rest, lost uncounted, is said, with status 5.
TEST(RecorderEnds, AnEndCutOffByItsTimeSaysSoAndEndsWithFive) {
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const QTemporaryDir holder;
    const QString database = holder.filePath(QStringLiteral("Notifications/db"));
    RecorderProcess recorder(bus.address(), database,
                             {QStringLiteral("--end-reading"), QStringLiteral("0")});
    ASSERT_TRUE(recorder.says("recording")) << recorder.output().toStdString();

    // Kept from reading while the flood is answered: far more waits for it than one read takes.
    ASSERT_EQ(::kill(pid_t(recorder.pid()), SIGSTOP), 0);
    ASSERT_TRUE(isStopped(recorder.pid()));
    ASSERT_TRUE(notifyAtOnce(bus.address(), numberedTitles("cut", 400)));
    ASSERT_EQ(::kill(pid_t(recorder.pid()), SIGTERM), 0);
    ASSERT_EQ(::kill(pid_t(recorder.pid()), SIGCONT), 0);

    EXPECT_TRUE(recorder.endsWith(5)) << recorder.output().toStdString();
    EXPECT_TRUE(recorder.logs("notifications still came when the recorder ended: those not read "
                              "by then are lost, uncounted"))
        << recorder.output().toStdString();
}

// Another writer (the user's sqlite3, another session's recorder committing) holds the database
// while notifications come and when the recorder is told to end: its last write waits for her as
// every write does, and where she lets go meanwhile every notification is written; where she
// keeps it past the wait they are counted as lost. She lets go once the recorder is seen waiting.
TEST(RecorderEnds, TheLastWriteWaitsForAnotherWriter) {
    const NotificationServerOnBus bus;
    for (const bool sheLetsGo : {true, false}) {
        SCOPED_TRACE(sheLetsGo ? "she lets go while it waits" : "she keeps it");
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        const QTemporaryDir holder;
        const QString database = holder.filePath(QStringLiteral("Notifications/db"));
        RecorderProcess recorder(bus.address(), database);
        ASSERT_TRUE(recorder.says("recording")) << recorder.output().toStdString();
        sqlite3* hers = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(database).constData(), &hers,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(hers, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QStringList titles = numberedTitles("held", 3);
        ASSERT_TRUE(notifyAtOnce(bus.address(), titles));
        ASSERT_TRUE(recorder.says("waiting 3 0 " + heldLock)) << recorder.output().toStdString();

        const pid_t pid = pid_t(recorder.pid());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(isStopped(pid));
        if (!sleepsInATimedSleep(pid, pid)) {
            GTEST_SKIP() << "the system does not show which system call a process is in";
        }
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        if (sheLetsGo) {
            bool waits = false;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    waits = sleepsInATimedSleep(pid, pid).value_or(false);
                    return waits || !recorder.isRunning();
                },
                recordersDeadlineMs));
            EXPECT_TRUE(waits) << "ended without waiting for her";
            sqlite3_exec(hers, "ROLLBACK", nullptr, nullptr, nullptr);
            EXPECT_TRUE(recorder.endsWith(0)) << recorder.output().toStdString();
            EXPECT_EQ(waitForTitles(database, titles, 0), QStringList());
        } else {
            EXPECT_TRUE(recorder.endsWith(5)) << recorder.output().toStdString();
            EXPECT_TRUE(recorder.says("lost 3 0 " + heldLock)) << recorder.output().toStdString();
        }
        sqlite3_exec(hers, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(hers);
    }
}

// The program quits (or the module is switched off) while notifications wait under her lock: the
// recorder is given the time its last write takes, and the program's log says how many it could
// not write.
TEST(RecorderEnds, AMirrorStoppedWithNotificationsWaitingSaysHowManyAreLost) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a program as another user";
    }
    const NotificationServerOnBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    const FolderOpenToHer open;
    ForeignLockHolder hers(QFile::encodeName(open.folder), herUid);
    ASSERT_TRUE(hers.isHolding());

    ModelHarness harness{0};
    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    LiveNotificationMirror mirror({clock,
                                   scheduler,
                                   harness.defaults,
                                   QCoreApplication::applicationDirPath() +
                                       QStringLiteral("/quillmere-notification-recorder"),
                                   {QStringLiteral("--address"), bus.address()},
                                   open.database,
                                   {},
                                   {}});
    std::optional<NotificationService::State> state;
    mirror.onStateChange = [&](const NotificationService::State& s) { state = s; };
    const auto shows = [&](qint64 rows) {
        return state == NotificationService::State::waiting(
                            NotificationStatus::waitingMessage(rows, 0, EWOULDBLOCK, open.folder));
    };
    CategoryLog log("com.orvak.notch.notifications");
    mirror.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(0); }, recordersDeadlineMs))
        << (state ? state->message().toStdString() : std::string());
    ASSERT_TRUE(notifyAll({{bus.address(), numberedTitles("quit", 2)}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(2); }, recordersDeadlineMs))
        << (state ? state->message().toStdString() : std::string());

    mirror.stop();
    EXPECT_EQ(log.count(QStringLiteral("Программа записи уведомлений завершилась, не записав "
                                       "уведомлений: 2: ")),
              1)
        << log.messages().join('\n').toStdString();
}

// The runtime folder is full before the database was ever made: no room for the database, or
// none even for its folder. The recorder watches the bus all the same, keeps what comes in memory
// and says why, and writes it once there is room again.
TEST(RecorderEnds, ARuntimeFolderFullBeforeTheDatabaseKeepsWhatComes) {
    struct Case {
        const char* name;
        int files; // the most the file system holds; 0: no bound
    };
    for (const Case& c :
         {Case{"no room for the database", 0}, Case{"no room for its folder", 16}}) {
        SCOPED_TRACE(c.name);
        const NotificationServerOnBus bus;
        ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
        const SmallFileSystem disk("1m", c.files);
        if (!disk.isMounted()) {
            GTEST_SKIP() << "needs to mount a small file system: " << disk.error();
        }
        // Filled up: with one file where blocks run out first, with empty ones where files do.
        QStringList fillers;
        for (int i = 0; c.files > 0 || i == 0; ++i) {
            const QByteArray name = disk.native() + "/filler-" + QByteArray::number(i);
            const int file = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (file < 0) {
                break;
            }
            fillers << QFile::decodeName(name);
            const QByteArray block(4096, 'x');
            while (c.files == 0 && ::write(file, block.constData(), block.size()) > 0) {
            }
            ::close(file);
        }
        const QString database = disk.path() + QStringLiteral("/Notifications/db");

        RecorderProcess recorder(bus.address(), database);
        const QByteArray full = QByteArray::number(ENOSPC);
        ASSERT_TRUE(recorder.says("recording") && recorder.says("waiting 0 0 " + full))
            << recorder.output().toStdString();
        const QStringList titles = numberedTitles("full", 2);
        ASSERT_TRUE(notifyAll({{bus.address(), titles}}));
        EXPECT_TRUE(recorder.says("waiting 2 0 " + full)) << recorder.output().toStdString();

        for (const QString& filler : fillers) {
            QFile::remove(filler);
        }
        EXPECT_EQ(waitForTitles(database, titles, roomBackDeadlineMs), QStringList())
            << recorder.output().toStdString();
        EXPECT_TRUE(recorder.says("waiting 0 0 0")) << recorder.output().toStdString();
    }
}
