// The running instance loses its socket's name to the user's own doing (a cleaner that removes
// the runtime folder's contents, a script): it is reached again, with inotify at once and
// without it at its next look, and a start in between meets it rather than refusing.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "OwnRuntimeFolder.h"
#include "QtPrinters.h"
#include "Quillmere/SingleInstance.h"
#include "RefusingInotifyCalls.h"
#include "StartElsewhere.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::reaches;
using quillmere::test::startElsewhere;

namespace {

const SessionIdentity thisSession{QStringLiteral(":0"),
                                  QStringLiteral("55555555555555555555555555555555")};

std::optional<struct stat> statOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

// The instance on a hub that refuses inotify or not, its look at the name on a fake scheduler.
class LostNameTest : public test::OwnRuntimeFolderTest {
protected:
    std::unique_ptr<SingleInstance> instance(bool inotify) {
        refusals->instance = inotify ? 0 : EMFILE;
        return std::make_unique<SingleInstance>(
            nullptr, SingleInstance::LockCalls::system(), [] { return thisSession; },
            SingleInstance::answerWaitMs, SingleInstance::Watching{hub.get(), &scheduler});
    }

    // The instance's own socket at its name, in a private folder at its path.
    bool listensAtItsName() const {
        const std::optional<struct stat> folder = statOf(ownFolder());
        const std::optional<struct stat> socket = statOf(socketPath());
        return folder && S_ISDIR(folder->st_mode) && (folder->st_mode & 07777) == 0700 && socket &&
               S_ISSOCK(socket->st_mode) && socket->st_uid == ::geteuid();
    }

    // With inotify the instance sees the change at once; without (refused here, or by a busy
    // machine), at its next look.
    bool reachedAgain(bool inotify) {
        if (!inotify || !hub->hasInstance()) {
            scheduler.advance(SingleInstance::namePollMs / 1000.0);
        }
        return QTest::qWaitFor([&] { return listensAtItsName(); }, 10000);
    }

    std::shared_ptr<test::RefusingInotifyCalls::Refusals> refusals =
        std::make_shared<test::RefusingInotifyCalls::Refusals>();
    std::unique_ptr<InotifyHub> hub = test::RefusingInotifyCalls::hub(refusals);
    test::ManualClock clock;
    test::FakeScheduler scheduler{clock};
};

} // namespace

// The folder the instance holds goes (removed with all in it, or moved away): the instance makes
// it anew at its path, as a start does, listens there and says so; a later start reaches it.
TEST_F(LostNameTest, TheInstanceMakesItsFolderAnewWhenItGoes) {
    const struct {
        const char* name;
        bool inotify;
        bool moved; // else removed
    } cases[] = {
        {"removed, with inotify", true, false},
        {"removed, without inotify", false, false},
        {"moved away, with inotify", true, true},
        {"moved away, without inotify", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ownFolder()).removeRecursively();
        QDir(ownFolder() + QStringLiteral(".old")).removeRecursively();
        test::CategoryLog log("com.orvak.notch.app");
        const std::unique_ptr<SingleInstance> running = instance(c.inotify);
        QSignalSpy shows(running.get(), &SingleInstance::showRequested);
        ASSERT_TRUE(running->claim());
        ASSERT_TRUE(listensAtItsName());
        const ino_t first = statOf(ownFolder())->st_ino;

        if (c.moved) {
            ASSERT_EQ(::rename(QFile::encodeName(ownFolder()).constData(),
                               QFile::encodeName(ownFolder() + QStringLiteral(".old")).constData()),
                      0);
        } else {
            ASSERT_TRUE(QDir(ownFolder()).removeRecursively());
        }

        ASSERT_TRUE(reachedAgain(c.inotify)) << log.messages().join('\n').toStdString();
        EXPECT_NE(statOf(ownFolder())->st_ino, first);
        EXPECT_EQ(log.count(QStringLiteral("создана заново")), 1)
            << log.messages().join('\n').toStdString();
        const test::StartOutcome later =
            startElsewhere(SingleInstance::Request::showPanel, thisSession);
        EXPECT_FALSE(later.claimed);
        EXPECT_FALSE(later.dataHeldElsewhere);
        EXPECT_TRUE(reaches(shows, 1));

        // Watched in its new folder too.
        ASSERT_TRUE(QDir(ownFolder()).removeRecursively());
        ASSERT_TRUE(reachedAgain(c.inotify)) << log.messages().join('\n').toStdString();
        EXPECT_FALSE(startElsewhere(SingleInstance::Request::showPanel, thisSession).claimed);
        EXPECT_TRUE(reaches(shows, 2));

        running->release();
        EXPECT_FALSE(statOf(socketPath())) << "its socket is removed with it";
    }
    QDir(ownFolder() + QStringLiteral(".old")).removeRecursively();
}

// Without inotify the instance takes its name back only at its next look. A start made before
// that finds no one at the socket but the data held: it knocks again until the instance has
// looked, and reaches it, rather than refusing as if another session held the data.
TEST_F(LostNameTest, AStartBeforeTheInstancesNextLookKnocksAgainUntilItIsReached) {
    test::CategoryLog log("com.orvak.notch.app");
    const std::unique_ptr<SingleInstance> running = instance(false);
    QSignalSpy shows(running.get(), &SingleInstance::showRequested);
    ASSERT_TRUE(running->claim());
    ASSERT_EQ(::unlink(QFile::encodeName(socketPath()).constData()), 0);

    // The instance looks only once the start has found the data held and no one at the socket.
    bool looked = false;
    const test::StartOutcome later =
        startElsewhere(SingleInstance::Request::showPanel, thisSession, [&] {
            if (!looked && log.count(QStringLiteral("не вернёт ли экземпляр")) > 0) {
                looked = true;
                scheduler.advance(SingleInstance::namePollMs / 1000.0);
            }
        });
    EXPECT_TRUE(looked) << log.messages().join('\n').toStdString();
    EXPECT_FALSE(later.claimed);
    EXPECT_FALSE(later.dataHeldElsewhere) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(reaches(shows, 1));
}

// The name is watched on the program's one inotify instance, which it is given: a user has few,
// and a second one for the instance would take the last of them on a busy machine.
TEST_F(LostNameTest, TheNameIsWatchedOnTheHubItIsGiven) {
    const std::unique_ptr<SingleInstance> running = instance(true);
    ASSERT_TRUE(running->claim());
    EXPECT_EQ(refusals->instancesAsked, 1);
    EXPECT_EQ(hub->watchCount(), hub->hasInstance() ? 1 : 0);
    running->release();
    EXPECT_EQ(hub->watchCount(), 0);
}
