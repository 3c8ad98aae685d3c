#include "NotchCore/Support/LockFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <unistd.h>

using namespace quillmere;

namespace {

LockFile::Holder lockingProcess() {
    LockFile::Holder self;
    self.host = "desk";
    self.machine = "m1";
    self.boot = "b1";
    self.pidNamespace = "pid:[1]";
    self.pid = 100;
    self.started = 5000;
    return self;
}

bool writeLockFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text) == text.size();
}

QByteArray readLockFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A lock file in a folder of its own, with this process and the running processes as the test
// says, and a monotonic clock the test moves.
struct LockFixture {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("db.lock"));
    double now = 1000;
    QList<qint64> running;
    std::function<void()> beforeBreak;

    LockFile::Environment environment() {
        return {[this] { return now; }, [] { return lockingProcess(); },
                [this](const LockFile::Holder& holder) { return running.contains(holder.pid); },
                [this] {
                    if (beforeBreak) {
                        beforeBreak();
                    }
                }};
    }
};

} // namespace

// Whose lock stands in the way decides when it may be broken: a process of this machine, boot
// and namespace only while it runs; a lock made before this machine started at once; any other
// holder (another machine, another container, a file that names nobody) only after standing
// unchanged for the long wait, measured on this process's clock.
TEST(LockFile, ALockIsBrokenOnlyWhenItsHolderIsSurelyGone) {
    auto holder = [](std::function<void(LockFile::Holder&)> change) {
        LockFile::Holder other = lockingProcess();
        other.pid = 200;
        other.started = 7000;
        change(other);
        return other.text(42);
    };
    struct Case {
        const char* name;
        QByteArray text;
        bool running;
        // Taken at once; else taken only after othersStaleAfter unchanged.
        bool brokenAtOnce;
        bool brokenLater;
    };
    const Case cases[] = {
        {"this machine, the process runs", holder([](auto&) {}), true, false, false},
        {"this machine, the process is gone", holder([](auto&) {}), false, true, true},
        {"this machine before it last started", holder([](auto& h) { h.boot = "b0"; }), true, true,
         true},
        {"another machine", holder([](auto& h) {
             h.host = "laptop";
             h.machine = "m2";
         }),
         true, false, true},
        {"the same name, another machine", holder([](auto& h) { h.machine = "m2"; }), true, false,
         true},
        {"another container of this machine", holder([](auto& h) { h.pidNamespace = "pid:[2]"; }),
         false, false, true},
        {"a file its maker left empty", QByteArray(), false, false, true},
        {"a file cut short before its token", holder([](auto&) {}).left(60), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockFixture fixture;
        if (c.running) {
            fixture.running << 200;
        }
        ASSERT_TRUE(writeLockFile(fixture.path, c.text));
        LockFile lock(fixture.path, fixture.environment());
        int error = 0;
        const LockFile::Taken first = lock.tryLock(&error);
        EXPECT_EQ(first == LockFile::Taken::yes, c.brokenAtOnce);
        if (first == LockFile::Taken::yes) {
            EXPECT_TRUE(readLockFile(fixture.path).contains("pid 100\n"));
            lock.unlock();
            EXPECT_FALSE(QFile::exists(fixture.path));
            continue;
        }
        EXPECT_EQ(first, LockFile::Taken::busy);
        EXPECT_EQ(error, EWOULDBLOCK);
        fixture.now += LockFile::othersStaleAfter - 1;
        EXPECT_EQ(lock.tryLock(), LockFile::Taken::busy);
        fixture.now += 1;
        EXPECT_EQ(lock.tryLock() == LockFile::Taken::yes, c.brokenLater);
        EXPECT_EQ(readLockFile(fixture.path).contains("pid 100\n"), c.brokenLater);
    }
}

// The long wait starts over whenever the lock changes: a holder of another machine that lets
// go and locks again (a new token) is not judged by the first lock's age.
TEST(LockFile, AnotherMachinesLockTakenAgainIsJudgedAnew) {
    LockFixture fixture;
    LockFile::Holder other = lockingProcess();
    other.host = "laptop";
    other.machine = "m2";
    ASSERT_TRUE(writeLockFile(fixture.path, other.text(1)));
    LockFile lock(fixture.path, fixture.environment());
    EXPECT_EQ(lock.tryLock(), LockFile::Taken::busy);
    ASSERT_TRUE(lock.lastHolder().has_value());
    EXPECT_EQ(lock.lastHolder()->host, QByteArray("laptop"));
    fixture.now += LockFile::othersStaleAfter - 1;
    ASSERT_TRUE(QFile::remove(fixture.path));
    ASSERT_TRUE(writeLockFile(fixture.path, other.text(2)));
    fixture.now += 1;
    EXPECT_EQ(lock.tryLock(), LockFile::Taken::busy);
    fixture.now += LockFile::othersStaleAfter;
    EXPECT_EQ(lock.tryLock(), LockFile::Taken::yes);
}

// Two processes of this machine take turns; the second sees the first one's lock as live
// until it lets go, and a lock that is not its own is never removed by its unlock.
TEST(LockFile, TwoHoldersTakeTurns) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("db.lock"));
    LockFile first(path);
    LockFile second(path);
    ASSERT_EQ(first.tryLock(), LockFile::Taken::yes);
    EXPECT_TRUE(first.isHeld());
    int error = 0;
    EXPECT_EQ(second.tryLock(&error), LockFile::Taken::busy) << "this process runs";
    EXPECT_EQ(error, EWOULDBLOCK);
    second.unlock();
    EXPECT_TRUE(QFile::exists(path));
    first.unlock();
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(second.tryLock(), LockFile::Taken::yes);
    EXPECT_EQ(first.tryLock(), LockFile::Taken::busy);
    second.unlock();
}

// A process of this machine that ended without letting go (killed in its turn): its lock is
// broken by the next one at once, with the real process table.
TEST(LockFile, TheLockOfAProcessThatEndedIsBroken) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("db.lock"));
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(30000));
    LockFile::Holder gone = LockFile::currentProcess();
    gone.pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(30000));
    ASSERT_GT(gone.pid, 0);
    EXPECT_FALSE(LockFile::processRuns(gone));
    ASSERT_TRUE(writeLockFile(path, gone.text(9)));
    LockFile lock(path);
    EXPECT_EQ(lock.tryLock(), LockFile::Taken::yes);
    EXPECT_TRUE(
        readLockFile(path).contains("pid " + QByteArray::number(qint64(::getpid())) + "\n"));
}

// Two processes find one stale lock at once: the first breaks it and locks; the second, which
// judged the same stale lock, must not take the first one's live lock for it. The seam puts the
// first one's lock in place between the second one's judgement and its break.
TEST(LockFile, ABreakThatMeetsALiveLockPutsItBack) {
    LockFixture fixture;
    LockFile::Holder gone = lockingProcess();
    gone.pid = 300; // not running
    ASSERT_TRUE(writeLockFile(fixture.path, gone.text(1)));
    LockFile::Holder live = lockingProcess();
    live.pid = 400;
    fixture.running << 400;
    const QByteArray liveText = live.text(2);
    fixture.beforeBreak = [&] {
        ASSERT_TRUE(QFile::remove(fixture.path));
        ASSERT_TRUE(writeLockFile(fixture.path, liveText));
    };
    LockFile lock(fixture.path, fixture.environment());
    EXPECT_EQ(lock.tryLock(), LockFile::Taken::busy);
    EXPECT_EQ(readLockFile(fixture.path), liveText) << "the live lock is back in place";
    EXPECT_EQ(QDir(fixture.folder.path()).entryList(QDir::Files).size(), 1)
        << QDir(fixture.folder.path()).entryList(QDir::Files).join(' ').toStdString();
}
