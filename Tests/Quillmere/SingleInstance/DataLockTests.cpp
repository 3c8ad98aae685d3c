// The data is held as well as the socket: starts whose runtime folders differ (two sessions of one
// user on one home) cannot knock at each other, and only one of them may run on the data.
#include "NotchCore/Support/AppFolders.h"
#include "Quillmere/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/stat.h>

using namespace quillmere;

namespace {

// A runtime folder of one session: private, as the desktop makes it.
class SessionFolder {
public:
    SessionFolder() { chmod(QFile::encodeName(folder_.path()).constData(), 0700); }
    // Points XDG_RUNTIME_DIR here; the claims made now belong to this session.
    void enter() const { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder_.path())); }

private:
    QTemporaryDir folder_;
};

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
    SingleInstance second;
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(second.dataHeldElsewhere());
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
