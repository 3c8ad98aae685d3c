#include "NotchCore/Support/LockFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmere;
using RaceStep = LockFile::Step;
using RaceTaken = LockFile::Taken;

namespace {

QByteArray raceLockText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool raceWrite(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

LockFile::Holder raceProcess(qint64 pid) {
    LockFile::Holder holder;
    holder.host = "desk";
    holder.machine = "m1";
    holder.boot = "b1";
    holder.pidNamespace = "pid:[1]";
    holder.pid = pid;
    holder.started = 5000 + pid;
    return holder;
}

// Processes of one machine on a clock the test moves: each object is a process of its own.
struct RaceWorld {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("db.lock"));
    double now = 1000;
    QList<qint64> running;

    LockFile::Environment environment(qint64 pid, std::function<void(RaceStep)> step = {}) {
        return {[this] { return now; }, [pid] { return raceProcess(pid); },
                [this](const LockFile::Holder& holder) {
                    return running.contains(holder.pid) ? LockFile::Process::runs
                                                        : LockFile::Process::gone;
                },
                std::move(step)};
    }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files); }
};

// A process that was started and has ended, not yet reaped: its number names nobody live.
pid_t zombieAfter(const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    siginfo_t info{};
    ::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT);
    return child;
}

void reap(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

// A breaker is stopped before each of its steps while another process takes the lock (breaking
// the stale one itself), and before each later step that one lets go and a third one takes it.
// Whatever the order, at most one holds the lock, a lock stands exactly while somebody holds it
// (a released lock never comes back), and once everybody let go anybody takes it at once.
TEST(LockFileRace, ABreakInterleavedWithOtherTakersNeverBringsBackALockOrMakesTwoHolders) {
    enum class Later { release, third, releaseAndThird };
    int scenarios = 0;
    for (const Later later : {Later::release, Later::third, Later::releaseAndThird}) {
        for (int takeAt = 0; takeAt < 20; ++takeAt) {
            for (int laterAt = takeAt; laterAt < 21; ++laterAt) {
                SCOPED_TRACE(::testing::Message() << "later " << int(later) << ", taken at step "
                                                  << takeAt << ", later at step " << laterAt);
                RaceWorld world;
                world.running << 100 << 400 << 500;
                ASSERT_TRUE(raceWrite(world.path, raceProcess(300).text(1))); // 300 is gone
                LockFile second(world.path, world.environment(400));
                LockFile third(world.path, world.environment(500));
                bool took = false;
                bool laterDone = false;
                auto checkOneHolder = [&](const LockFile& breaker) {
                    const int holders =
                        int(breaker.isHeld()) + int(second.isHeld()) + int(third.isHeld());
                    EXPECT_LE(holders, 1);
                };
                auto doLater = [&] {
                    laterDone = true;
                    if (later != Later::third) {
                        second.unlock();
                    }
                    if (later != Later::release) {
                        third.tryLock();
                    }
                };
                int steps = 0;
                LockFile* breakerPointer = nullptr;
                LockFile breaker(world.path, world.environment(100, [&](RaceStep) {
                    const int at = steps++;
                    if (at == takeAt) {
                        took = second.tryLock() == RaceTaken::yes;
                        checkOneHolder(*breakerPointer);
                    }
                    if (at == laterAt && took) {
                        doLater();
                        checkOneHolder(*breakerPointer);
                    }
                }));
                breakerPointer = &breaker;
                breaker.tryLock();
                if (!took) {
                    continue; // the breaker was done, or held the lock, before that step
                }
                ++scenarios;
                if (!laterDone) {
                    doLater();
                }
                checkOneHolder(breaker);
                const LockFile* holder = breaker.isHeld()  ? &breaker
                                         : second.isHeld() ? &second
                                         : third.isHeld()  ? &third
                                                           : nullptr;
                const QByteArray text = raceLockText(world.path);
                if (holder == &breaker) {
                    EXPECT_TRUE(text.contains("\npid 100\n")) << text.constData();
                } else if (holder == &second) {
                    EXPECT_TRUE(text.contains("\npid 400\n")) << text.constData();
                } else if (holder == &third) {
                    EXPECT_TRUE(text.contains("\npid 500\n")) << text.constData();
                } else {
                    EXPECT_FALSE(QFile::exists(world.path))
                        << "a lock nobody holds: " << text.constData();
                }
                breaker.unlock();
                second.unlock();
                third.unlock();
                EXPECT_TRUE(world.files().isEmpty()) << world.files().join(' ').toStdString();
                LockFile next(world.path, world.environment(600));
                EXPECT_EQ(next.tryLock(), RaceTaken::yes);
            }
        }
    }
    EXPECT_GT(scenarios, 100) << "the orders were tried";
}

// A taker or breaker killed (SIGKILL, left a zombie) before any step of its attempt, or while it
// holds the lock, never leaves a lock that blocks: the next process takes it at once, and the
// files a killed one left go.
TEST(LockFileRace, AProcessKilledAtAnyStepLeavesNothingThatBlocks) {
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(30000));
    LockFile::Holder gone = LockFile::currentProcess();
    gone.pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(30000));
    for (const bool stale : {false, true}) {
        for (int killAt = 0; killAt < 20; ++killAt) {
            SCOPED_TRACE(::testing::Message()
                         << (stale ? "breaking" : "taking") << ", killed at step " << killAt);
            QTemporaryDir folder;
            const QString path = folder.filePath(QStringLiteral("db.lock"));
            if (stale) {
                ASSERT_TRUE(raceWrite(path, gone.text(7)));
            }
            const pid_t child = zombieAfter([&] {
                int steps = 0;
                LockFile::Environment environment;
                environment.step = [&](RaceStep) {
                    if (steps++ == killAt) {
                        ::raise(SIGKILL);
                    }
                };
                LockFile lock(path, environment);
                if (lock.tryLock() == RaceTaken::yes) {
                    ::raise(SIGKILL); // dies holding it
                }
                ::_exit(1);
            });
            LockFile next(path);
            int error = 0;
            EXPECT_EQ(next.tryLock(&error), RaceTaken::yes) << error;
            EXPECT_TRUE(raceLockText(path).contains("\npid " +
                                                    QByteArray::number(qint64(::getpid())) + "\n"));
            next.unlock();
            EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty())
                << QDir(folder.path()).entryList(QDir::Files).join(' ').toStdString();
            reap(child);
        }
    }
}

// A holder stopped by SIGSTOP keeps the lock for as long as it is stopped, and the busy attempt
// says it is stopped; continued, it lets go.
TEST(LockFileRace, AStoppedHolderKeepsTheLockAndIsToldApart) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("db.lock"));
    const pid_t child = ::fork();
    if (child == 0) {
        LockFile lock(path);
        if (lock.tryLock() != RaceTaken::yes) {
            ::_exit(2);
        }
        ::raise(SIGSTOP);
        lock.unlock();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    LockFile other(path);
    EXPECT_EQ(other.tryLock(), RaceTaken::busy);
    EXPECT_TRUE(other.holderStopped());
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(other.tryLock(), RaceTaken::yes);
    EXPECT_FALSE(other.holderStopped());
}

namespace {

// What the workers share: who holds the lock as they took it, and what went wrong.
struct Tally {
    std::atomic<int> owner;
    std::atomic<int> twoHolders;
    std::atomic<int> failures;
    std::atomic<long> turns;
};

// Whether a worker still runs: a zombie does not. A process being reaped may show an empty
// stat for a moment: asked again until it says.
bool tallyRuns(int pid) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            return false;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype end = text.lastIndexOf(')');
        if (end >= 0 && end + 2 < text.size()) {
            const char state = text[end + 2];
            return state != 'Z' && state != 'X';
        }
        ::usleep(1000);
    }
    return true;
}

[[noreturn]] void lockWorker(const QString& path, Tally* tally, long turns, unsigned seed) {
    auto chance = [&seed](int percent) { return int(::rand_r(&seed) % 1000) < percent * 10; };
    LockFile::Environment environment;
    // Dies before one step in five hundred.
    environment.step = [&](RaceStep) {
        if (::rand_r(&seed) % 500 == 0) {
            ::raise(SIGKILL);
        }
    };
    LockFile lock(path, environment);
    const int self = int(::getpid());
    while (tally->turns.load() < turns) {
        int error = 0;
        const RaceTaken taken = lock.tryLock(&error);
        if (taken == RaceTaken::failed) {
            tally->failures.fetch_add(1);
            ::_exit(1);
        }
        if (taken == RaceTaken::busy) {
            ::usleep(useconds_t(100 + ::rand_r(&seed) % 900));
            continue;
        }
        const int before = tally->owner.exchange(self);
        if (before != 0 && tallyRuns(before)) {
            tally->twoHolders.fetch_add(1);
        }
        tally->turns.fetch_add(1);
        if (chance(5)) {
            ::raise(SIGKILL); // dies holding it
        }
        int expected = self;
        tally->owner.compare_exchange_strong(expected, 0);
        lock.unlock();
    }
    ::_exit(0);
}

} // namespace

// Workers take turns at one lock and die by SIGKILL: before one step in 500, while holding
// it in one turn in twenty, and at random moments from outside. Never do two hold it at once,
// and the turns never stop for long: every lock a dead worker leaves is broken at once.
TEST(LockFileRace, WorkersKilledAtRandomNeverHoldTogetherNorGetStuck) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("db.lock"));
    void* memory =
        ::mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Tally* tally = new (memory) Tally{};
    constexpr long turns = 20000;
    constexpr int workers = 6;
    // Far beyond what the turns take on a busy machine; a lock stuck for good never ends.
    constexpr int stuckAfterMs = 60000;
    unsigned seed = 20261216;
    std::vector<pid_t> running;
    int started = 0;
    auto start = [&] {
        const unsigned workerSeed = seed + unsigned(++started);
        const pid_t child = ::fork();
        if (child == 0) {
            lockWorker(path, tally, turns, workerSeed);
        }
        running.push_back(child);
    };
    for (int i = 0; i < workers; ++i) {
        start();
    }
    long lastTurns = -1;
    timespec lastProgress{};
    ::clock_gettime(CLOCK_MONOTONIC, &lastProgress);
    bool stuck = false;
    while (!running.empty()) {
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (::waitpid(*it, &status, WNOHANG) == *it) {
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        if (tally->turns.load() >= turns) {
            if (running.empty()) {
                break;
            }
        } else {
            while (int(running.size()) < workers) {
                start();
            }
            if (::rand_r(&seed) % 50 == 0) {
                ::kill(running[::rand_r(&seed) % running.size()], SIGKILL);
            }
        }
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (tally->turns.load() != lastTurns) {
            lastTurns = tally->turns.load();
            lastProgress = now;
        } else if ((now.tv_sec - lastProgress.tv_sec) * 1000 >= stuckAfterMs) {
            stuck = true;
            for (const pid_t child : running) {
                ::kill(child, SIGKILL);
                ::waitpid(child, nullptr, 0);
            }
            break;
        }
        ::usleep(1000);
    }
    EXPECT_FALSE(stuck) << "no turn for a minute after " << lastTurns
                        << " turns: " << raceLockText(path).constData();
    EXPECT_EQ(tally->twoHolders.load(), 0);
    EXPECT_EQ(tally->failures.load(), 0);
    EXPECT_GT(started, workers) << "workers died";
    // Afterwards it is taken at once, and only files their makers could not write stay.
    LockFile last(path);
    EXPECT_EQ(last.tryLock(), RaceTaken::yes);
    last.unlock();
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files)) {
        EXPECT_TRUE(name.contains(QStringLiteral(".take-")) &&
                    !LockFile::Holder::parse(raceLockText(folder.filePath(name))))
            << name.toStdString();
    }
    ::munmap(memory, sizeof(Tally));
}
