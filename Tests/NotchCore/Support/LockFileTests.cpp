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
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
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
    QList<qint64> stopped;
    std::function<void(LockFile::Step)> step;

    LockFile::Environment environment(LockFile::Holder self = lockingProcess()) {
        return {[this] { return now; }, [self] { return self; },
                [this](const LockFile::Holder& holder) {
                    if (stopped.contains(holder.pid)) {
                        return LockFile::Process::stopped;
                    }
                    return running.contains(holder.pid) ? LockFile::Process::runs
                                                        : LockFile::Process::gone;
                },
                [this](LockFile::Step at) {
                    if (step) {
                        step(at);
                    }
                }};
    }
};

} // namespace

// Whose lock stands in the way decides when it may be broken: a process of this machine, boot
// and namespace only once it is gone (a zombie is), never while it runs or is stopped; this very
// process only when no object here holds the lock's token; a lock made before this machine
// started at once; another machine's or container's only after standing unchanged for the long
// wait, measured on this process's clock, and a file that names nobody after the short one.
TEST(LockFile, ALockIsBrokenOnlyWhenItsHolderIsSurelyGone) {
    using Process = LockFile::Process;
    auto holder = [](std::function<void(LockFile::Holder&)> change) {
        LockFile::Holder other = lockingProcess();
        other.pid = 200;
        other.started = 7000;
        change(other);
        return other.text(42);
    };
    const std::optional<double> never;
    struct Case {
        const char* name;
        QByteArray text;
        Process process; // of the process 200
        // Unchanged this long, it is broken (0: at once); nothing: never.
        std::optional<double> staleAfter;
    };
    const Case cases[] = {
        {"this machine, the process runs", holder([](auto&) {}), Process::runs, never},
        {"this machine, the process is stopped", holder([](auto&) {}), Process::stopped, never},
        {"this machine, the process is gone", holder([](auto&) {}), Process::gone, 0},
        {"this very process, a token nobody here holds", lockingProcess().text(42), Process::gone,
         0},
        {"this machine before it last started", holder([](auto& h) { h.boot = "b0"; }),
         Process::runs, 0},
        {"another machine", holder([](auto& h) {
             h.host = "laptop";
             h.machine = "m2";
         }),
         Process::runs, LockFile::othersStaleAfter},
        {"the same name, another machine", holder([](auto& h) { h.machine = "m2"; }), Process::runs,
         LockFile::othersStaleAfter},
        {"another container of this machine", holder([](auto& h) { h.pidNamespace = "pid:[2]"; }),
         Process::gone, LockFile::othersStaleAfter},
        {"a file its maker left empty", QByteArray(), Process::gone, LockFile::unnamedStaleAfter},
        {"a file cut short before its token", holder([](auto&) {}).left(60), Process::gone,
         LockFile::unnamedStaleAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockFixture fixture;
        if (c.process == Process::runs) {
            fixture.running << 200;
        } else if (c.process == Process::stopped) {
            fixture.stopped << 200;
        }
        ASSERT_TRUE(writeLockFile(fixture.path, c.text));
        LockFile lock(fixture.path, fixture.environment());
        int error = 0;
        const LockFile::Taken first = lock.tryLock(&error);
        EXPECT_EQ(first == LockFile::Taken::yes, c.staleAfter == 0.0);
        if (first == LockFile::Taken::yes) {
            EXPECT_TRUE(readLockFile(fixture.path).contains("pid 100\n"));
            lock.unlock();
            EXPECT_FALSE(QFile::exists(fixture.path));
            continue;
        }
        EXPECT_EQ(first, LockFile::Taken::busy);
        EXPECT_EQ(error, EWOULDBLOCK);
        EXPECT_EQ(lock.holderStopped(), c.process == Process::stopped && c.staleAfter == never);
        const double wait = c.staleAfter.value_or(LockFile::othersStaleAfter);
        fixture.now += wait - 1;
        EXPECT_EQ(lock.tryLock(), LockFile::Taken::busy);
        fixture.now += 1;
        EXPECT_EQ(lock.tryLock() == LockFile::Taken::yes, c.staleAfter.has_value());
        EXPECT_EQ(readLockFile(fixture.path).contains("pid 100\n"), c.staleAfter.has_value());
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
    EXPECT_EQ(LockFile::processOf(gone), LockFile::Process::gone);
    ASSERT_TRUE(writeLockFile(path, gone.text(9)));
    LockFile lock(path);
    EXPECT_EQ(lock.tryLock(), LockFile::Taken::yes);
    EXPECT_TRUE(
        readLockFile(path).contains("pid " + QByteArray::number(qint64(::getpid())) + "\n"));
}

// Two processes find one stale lock at once: the first breaks it and locks; the second, which
// judged the same stale lock, must not take the first one's live lock for it. The seam puts the
// first one's lock in place between the second one's judgement and its break.
TEST(LockFile, ABreakThatMeetsALiveLockLeavesIt) {
    LockFixture fixture;
    LockFile::Holder gone = lockingProcess();
    gone.pid = 300; // not running
    ASSERT_TRUE(writeLockFile(fixture.path, gone.text(1)));
    LockFile::Holder live = lockingProcess();
    live.pid = 400;
    fixture.running << 400;
    const QByteArray liveText = live.text(2);
    fixture.step = [&](LockFile::Step at) {
        if (at == LockFile::Step::guard) {
            ASSERT_TRUE(QFile::remove(fixture.path));
            ASSERT_TRUE(writeLockFile(fixture.path, liveText));
        }
    };
    LockFile lock(fixture.path, fixture.environment());
    EXPECT_EQ(lock.tryLock(), LockFile::Taken::busy);
    EXPECT_EQ(readLockFile(fixture.path), liveText) << "the live lock stays in place";
    EXPECT_EQ(QDir(fixture.folder.path()).entryList(QDir::Files).size(), 1)
        << QDir(fixture.folder.path()).entryList(QDir::Files).join(' ').toStdString();
}
