// The data is held as well as the socket: starts whose runtime folders differ (two sessions of one
// user on one home) cannot knock at each other, and only one of them may run on the data.
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "Quillmere/SingleInstance.h"

#include "CategoryLog.h"
#include "ForeignLockHolder.h"
#include "NoFileOverride.h"
#include "ShortSocketFolder.h"
#include "StartElsewhere.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// A runtime folder of one session: private, as the desktop makes it, and short, so that the
// instance's socket in it fits its address.
class SessionFolder {
public:
    // Points XDG_RUNTIME_DIR here; the claims made now belong to this session.
    void enter() const { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder_.path())); }

private:
    test::ShortSocketFolder folder_;
};

// The system's calls but for a lock that fails as a file system without locks does.
SingleInstance::LockCalls noLocksHere() {
    SingleInstance::LockCalls calls = SingleInstance::LockCalls::system();
    calls.lock = [](int, int) {
        errno = ENOLCK;
        return -1;
    };
    return calls;
}

// A network file system's lock: an exclusive one only on a file open for writing, EBADF else.
int networkLock(int descriptor, int operation) {
    if ((operation & LOCK_EX) != 0 && (fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::flock(descriptor, operation);
}

// The system's open, but opening for writing fails with `writeError` (none: 0); every access
// asked for is noted in `accesses`.
SingleInstance::LockCalls
openingForWritingFails(int writeError, QList<int>& accesses,
                       SingleInstance::LockCalls calls = SingleInstance::LockCalls::system()) {
    calls.open = [writeError, &accesses](int folder, const char* name, int flags) {
        const int access = flags & O_ACCMODE;
        accesses.append(access);
        if (access != O_RDONLY && writeError != 0) {
            errno = writeError;
            return -1;
        }
        return ::openat(folder, name, flags, 0600);
    };
    return calls;
}

int dataLockMode(const QString& path) {
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

class DataLockTest : public testing::Test {
protected:
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    SessionFolder one;
    SessionFolder other;
};

} // namespace

TEST_F(DataLockTest, AStartOfAnotherSessionFindsTheDataHeldUntilTheFirstLetsGo) {
    one.enter();
    auto first = std::make_unique<SingleInstance>();
    ASSERT_TRUE(first->claim());
    EXPECT_TRUE(first->holdsData());
    EXPECT_TRUE(QFile::exists(SingleInstance::dataLockPath()));
    EXPECT_TRUE(SingleInstance::dataLockPath().startsWith(AppFolders::applicationFolder() + '/'));

    other.enter();
    {
        SingleInstance second;
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(second.claim());
        EXPECT_TRUE(second.dataHeldElsewhere());
        EXPECT_GE(waited.elapsed(), SingleInstance::dataWaitMs) << "waits for a quitting one";
        EXPECT_FALSE(second.isListening()) << "a start that may not run answers no knock";
        EXPECT_FALSE(second.holdsData());
    }

    // Released (a quit, a relaunch), the data is free for the next start, whichever session.
    first->release();
    EXPECT_FALSE(first->holdsData());
    SingleInstance next;
    EXPECT_TRUE(next.claim());
    EXPECT_FALSE(next.dataHeldElsewhere());
    EXPECT_TRUE(next.holdsData());
    EXPECT_TRUE(next.isListening());
}

TEST_F(DataLockTest, AKnockAnsweredInTheSameSessionIsNoRefusal) {
    one.enter();
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    const test::StartOutcome second = test::startElsewhere();
    EXPECT_FALSE(second.claimed);
    EXPECT_FALSE(second.dataHeldElsewhere);
}

// The lock is the kernel's: another process holds it while it lives, and a process killed
// outright leaves its file behind but holds nothing.
TEST_F(DataLockTest, AKilledHolderLeavesTheFileButNotTheLock) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty());
    ASSERT_TRUE(QDir().mkpath(AppFolders::applicationFolder()));
    // The shell opens the file, locks it and becomes the sleep: the one process that holds it.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec 9>>\"$0\" && flock --exclusive 9 && echo held && exec sleep 600"),
         SingleInstance::dataLockPath()});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readAll().trimmed(), "held");

    one.enter();
    {
        SingleInstance refused;
        EXPECT_FALSE(refused.claim());
        EXPECT_TRUE(refused.dataHeldElsewhere());
    }

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(SingleInstance::dataLockPath()));
    SingleInstance first;
    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(first.holdsData());
}

// The user moved the data folder and linked it back: the lock is taken in the folder the link
// names, and a start of another session still finds it held.
TEST_F(DataLockTest, ALinkedDataFolderIsHeldWhereItLies) {
    const QString folder = AppFolders::applicationFolder();
    QTemporaryDir sync;
    const QString real = sync.path() + QStringLiteral("/Q");
    ASSERT_TRUE(QDir().mkpath(real));
    AppFolders::removeTree(folder);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    ASSERT_TRUE(QFile::link(real, folder));

    one.enter();
    SingleInstance first;
    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(first.holdsData());
    EXPECT_FALSE(first.dataUnlocked());
    EXPECT_TRUE(QFileInfo(real + QStringLiteral("/data.lock")).isFile());
    EXPECT_TRUE(QFileInfo(folder).isSymLink());

    other.enter();
    SingleInstance second;
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.dataHeldElsewhere());

    first.release();
    QFile::remove(folder);
}

// A lock needs no write access: a data.lock the user made read-only still locks, and the
// folder keeps the rights its owner gave it.
TEST_F(DataLockTest, AReadOnlyLockFileInAReadOnlyFolderStillLocks) {
    const QString folder = AppFolders::applicationFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile lockFile(SingleInstance::dataLockPath());
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    lockFile.close();
    ASSERT_EQ(chmod(QFile::encodeName(lockFile.fileName()).constData(), 0400), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);

    one.enter();
    SingleInstance first;
    {
        test::NoFileOverride asOwner; // root would write a 0400 file regardless
        ASSERT_TRUE(asOwner.usable());
        EXPECT_TRUE(first.claim());
    }
    EXPECT_TRUE(first.holdsData());
    EXPECT_FALSE(first.dataUnlocked());
    EXPECT_EQ(dataLockMode(folder), 0500) << "group and others lose rights, the owner none";

    other.enter();
    SingleInstance second;
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.dataHeldElsewhere());

    first.release();
    chmod(QFile::encodeName(folder).constData(), 0700);
    QFile::remove(lockFile.fileName());
}

// A network file system with locks places an exclusive one only on a file open for writing:
// the lock file is opened so, and a start of another session finds the data held.
TEST_F(DataLockTest, OnANetworkFileSystemTheDataIsHeldAndAnotherSessionRefused) {
    SingleInstance::LockCalls network = SingleInstance::LockCalls::system();
    network.lock = networkLock;
    one.enter();
    SingleInstance first(nullptr, network);
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.holdsData()) << first.unlockedCause().toStdString();
    EXPECT_FALSE(first.dataUnlocked());

    other.enter();
    SingleInstance second(nullptr, network);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.dataHeldElsewhere());
}

// Writing first; reading only where writing is refused, since a local file system locks a file
// open for reading too; any other failure to open is no lock at all.
TEST_F(DataLockTest, TheLockFileIsOpenedForReadingOnlyWhereWritingIsRefused) {
    const struct {
        int writeError;
        QList<int> accesses;
        bool held;
    } cases[] = {
        {0, {O_RDWR}, true},
        {EACCES, {O_RDWR, O_RDONLY}, true},
        {EPERM, {O_RDWR, O_RDONLY}, true},
        {EROFS, {O_RDWR, O_RDONLY}, true},
        {ENOSPC, {O_RDWR}, false},
        {EIO, {O_RDWR}, false},
        {ELOOP, {O_RDWR}, false},
    };
    one.enter();
    for (const auto& row : cases) {
        SCOPED_TRACE(FileProblem::systemText(row.writeError).toStdString());
        QList<int> accesses;
        SingleInstance start(nullptr, openingForWritingFails(row.writeError, accesses));
        EXPECT_TRUE(start.claim());
        EXPECT_EQ(accesses, row.accesses);
        EXPECT_EQ(start.holdsData(), row.held);
        EXPECT_EQ(start.dataUnlocked(), !row.held);
        if (!row.held) {
            EXPECT_TRUE(start.unlockedCause().contains(FileProblem::systemText(row.writeError)))
                << start.unlockedCause().toStdString();
        }
    }
}

// Each way of getting no lock is named as what it is: a file open for reading only on a file
// system that locks only files open for writing, a file system without locks, any other error.
TEST_F(DataLockTest, ALockThatFailsNamesItsOwnCause) {
    const struct {
        int writeError;
        int lockError;
        QStringList said;
    } cases[] = {
        {EROFS,
         EBADF,
         {QStringLiteral("открыт только для чтения"), FileProblem::systemText(EROFS),
          QStringLiteral("блокирует только открытые для записи")}},
        {EACCES,
         EBADF,
         {QStringLiteral("открыт только для чтения"), FileProblem::systemText(EACCES)}},
        {0, ENOLCK, {QStringLiteral("не даёт блокировок"), FileProblem::systemText(ENOLCK)}},
        {0, EIO, {FileProblem::systemText(EIO)}},
    };
    one.enter();
    for (const auto& row : cases) {
        SCOPED_TRACE(FileProblem::systemText(row.lockError).toStdString());
        QList<int> accesses;
        SingleInstance::LockCalls calls = SingleInstance::LockCalls::system();
        calls.lock = [error = row.lockError](int, int) {
            errno = error;
            return -1;
        };
        SingleInstance start(nullptr, openingForWritingFails(row.writeError, accesses, calls));
        EXPECT_TRUE(start.claim());
        EXPECT_TRUE(start.dataUnlocked());
        for (const QString& words : row.said) {
            EXPECT_TRUE(start.unlockedCause().contains(words))
                << words.toStdString() << " in " << start.unlockedCause().toStdString();
        }
        if (row.lockError != EBADF) {
            EXPECT_FALSE(start.unlockedCause().contains(QStringLiteral("только для чтения")));
        }
    }
}

// A home without locks (a network file system mounted without them): no start could hold the
// data, so refusing would help no one. The program runs and says so once.
TEST_F(DataLockTest, WithoutLocksItRunsAndSaysSoOnce) {
    test::CategoryLog log("com.orvak.notch.app");
    one.enter();
    SingleInstance first(nullptr, noLocksHere());
    EXPECT_TRUE(first.claim());
    EXPECT_FALSE(first.holdsData());
    EXPECT_TRUE(first.dataUnlocked());
    EXPECT_FALSE(first.dataHeldElsewhere());
    EXPECT_TRUE(first.isListening());
    first.release();

    // Relaunched in the same process: still without a lock, not said again.
    SingleInstance again(nullptr, noLocksHere());
    EXPECT_TRUE(again.claim());
    EXPECT_TRUE(again.dataUnlocked());
    const QString cause = FileProblem::systemText(ENOLCK);
    EXPECT_EQ(log.count(QStringLiteral("Папку данных не удалось заблокировать")), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(cause), 1) << "names the system's cause";
    again.release();

    // Where locks work again, the data is held.
    SingleInstance locked;
    EXPECT_TRUE(locked.claim());
    EXPECT_TRUE(locked.holdsData());
    EXPECT_FALSE(locked.dataUnlocked());
}

// The application folder was open to others once (an older version, the user's chmod): what
// another user left at data.lock is no lock of the user's. Her file, locked through the
// descriptor she kept, holds no start up; a link or a folder there does not turn the guard off.
// Each is cleared (a folder set aside) and the user's own file made and held.
TEST_F(DataLockTest, WhatAnotherUserLeftAtTheDataLockIsClearedAndTheDataHeld) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can stand in for another user";
    }
    constexpr uid_t otherUser = 65534;
    const QString folder = AppFolders::applicationFolder();
    const QString lockPath = SingleInstance::dataLockPath();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = elsewhere.path() + QStringLiteral("/hers");
    std::unique_ptr<test::ForeignLockHolder> holder;
    const struct {
        const char* name;
        std::function<void()> plant;
        QString said;
    } cases[] = {
        {"another user's file, held locked through her descriptor",
         [&] {
             holder =
                 std::make_unique<test::ForeignLockHolder>(QFile::encodeName(lockPath), otherUser);
             ASSERT_TRUE(holder->isHolding());
         },
         QStringLiteral("(файл пользователя nobody); убрано")},
        {"a link to another user's file, held locked",
         [&] {
             holder =
                 std::make_unique<test::ForeignLockHolder>(QFile::encodeName(target), otherUser);
             ASSERT_TRUE(holder->isHolding());
             ASSERT_TRUE(QFile::link(target, lockPath));
         },
         QStringLiteral("(ссылка); убрано")},
        {"a link to nothing",
         [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/lock"), lockPath)); },
         QStringLiteral("(ссылка); убрано")},
        {"another user's folder",
         [&] {
             ASSERT_EQ(::mkdir(QFile::encodeName(lockPath).constData(), 0777), 0);
             ASSERT_EQ(::chown(QFile::encodeName(lockPath).constData(), otherUser, otherUser), 0);
         },
         QStringLiteral("(папка пользователя nobody); отложено под именем data.lock-aside-")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AppFolders::removeTree(folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        c.plant();
        if (HasFatalFailure()) {
            return;
        }
        test::CategoryLog log("com.orvak.notch.app");
        one.enter();
        SingleInstance first;
        ASSERT_TRUE(first.claim()) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(first.holdsData());
        EXPECT_FALSE(first.dataUnlocked()) << first.unlockedCause().toStdString();
        EXPECT_EQ(log.count(QStringLiteral("На месте блокировки данных было чужое ") + c.said), 1)
            << log.messages().join('\n').toStdString();
        struct stat lock {};
        ASSERT_EQ(::lstat(QFile::encodeName(lockPath).constData(), &lock), 0);
        EXPECT_TRUE(S_ISREG(lock.st_mode));
        EXPECT_EQ(lock.st_uid, ::geteuid());
        EXPECT_EQ(lock.st_mode & 077, 0u);
        EXPECT_EQ(dataLockMode(folder), 0700);

        // Held: what another session's start would find.
        const int probe = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ::close(probe);
        first.release();
        holder.reset();
        QFile::remove(target);
    }
}
