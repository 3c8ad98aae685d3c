// The socket's folder may once have been open to others (an older version made it so, or the
// user did): what another user left at its names is never connected to, sent to or believed, and
// is cleared as a leftover; the start then becomes the instance. Another user is stood in for by
// root: a file given to that user, a process that becomes that user before it listens.
#include "CategoryLog.h"
#include "ForeignListener.h"
#include "OwnRuntimeFolder.h"
#include "QtPrinters.h"
#include "Quillmere/SingleInstance.h"
#include "StartElsewhere.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::ForeignListener;
using quillmere::test::reaches;
using quillmere::test::startElsewhere;

namespace {

constexpr uid_t otherUser = 65534;
const SessionIdentity ownSession{QStringLiteral(":0"),
                                 QStringLiteral("33333333333333333333333333333333")};

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

std::optional<struct stat> lookAt(const QString& path) {
    struct stat info {};
    if (::lstat(native(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

class LeftoverNamesTest : public test::OwnRuntimeFolderTest {
protected:
    void SetUp() override {
        OwnRuntimeFolderTest::SetUp();
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can stand in for another user";
        }
    }

    // The socket's folder as it was while it was open to others, with nothing in it yet.
    void openFolder() {
        QDir(ownFolder()).removeRecursively();
        ASSERT_EQ(::mkdir(native(ownFolder()).constData(), 0777), 0);
        ASSERT_EQ(::chmod(native(ownFolder()).constData(), 0777), 0);
    }

    QString lockPath() const { return ownFolder() + QStringLiteral("/instance.lock"); }
};

} // namespace

TEST_F(LeftoverNamesTest, WhatAnotherUserLeftAtTheSocketIsClearedAndTheStartBecomesTheInstance) {
    test::ShortSocketFolder elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString elsewhereSocket = elsewhere.path() + QStringLiteral("/s");
    // What a planted listener says to the question for the session.
    const QByteArray sameSession = ownSession.line();
    const QByteArray madeUpDisplay = SessionIdentity{QStringLiteral(":7"), {}}.line();

    using Listener = std::unique_ptr<ForeignListener>;
    const auto listen = [](const QString& path, std::optional<uid_t> owner,
                           std::optional<uid_t> listener, const QByteArray& answer) {
        return std::make_unique<ForeignListener>(
            native(path), ForeignListener::Options{owner, listener, answer, 8});
    };
    const struct {
        const char* name;
        // Plants the leftover at `path`; the listener, when it is one, answers like an instance.
        std::function<Listener(const QString& path)> plant;
    } cases[] = {
        {"another user's socket, saying it is this session",
         [&](const QString& path) { return listen(path, otherUser, otherUser, sameSession); }},
        {"another user's socket, naming a made-up display",
         [&](const QString& path) { return listen(path, otherUser, otherUser, madeUpDisplay); }},
        {"another user's socket, though this user listens on it",
         [&](const QString& path) { return listen(path, otherUser, std::nullopt, sameSession); }},
        {"this user's socket, but another user listens on it",
         [&](const QString& path) { return listen(path, std::nullopt, otherUser, sameSession); }},
        {"a link to this user's instance elsewhere",
         [&](const QString& path) {
             Listener target = listen(elsewhereSocket, std::nullopt, std::nullopt, sameSession);
             EXPECT_TRUE(QFile::link(elsewhereSocket, path));
             return target;
         }},
        {"another user's folder, with a file in it",
         [&](const QString& path) {
             EXPECT_EQ(::mkdir(native(path).constData(), 0755), 0);
             QFile inside(path + QStringLiteral("/hers"));
             EXPECT_TRUE(inside.open(QIODevice::WriteOnly));
             inside.close();
             EXPECT_EQ(::chown(native(inside.fileName()).constData(), otherUser, otherUser), 0);
             EXPECT_EQ(::chown(native(path).constData(), otherUser, otherUser), 0);
             return Listener();
         }},
        {"another user's pipe",
         [&](const QString& path) {
             EXPECT_EQ(::mkfifo(native(path).constData(), 0666), 0);
             EXPECT_EQ(::chown(native(path).constData(), otherUser, otherUser), 0);
             return Listener();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openFolder();
        QFile::remove(elsewhereSocket);
        const Listener planted = c.plant(socketPath());
        if (planted) {
            ASSERT_TRUE(planted->isListening());
        }
        const std::optional<struct stat> before = lookAt(socketPath());
        ASSERT_TRUE(before.has_value());

        test::CategoryLog log("com.orvak.notch.app");
        {
            SingleInstance start(nullptr, SingleInstance::LockCalls::system(),
                                 [] { return ownSession; });
            QSignalSpy shows(&start, &SingleInstance::showRequested);
            ASSERT_TRUE(start.claim()) << log.messages().join('\n').toStdString();
            EXPECT_FALSE(start.otherSession().has_value());
            EXPECT_FALSE(start.notAnswering());
            EXPECT_TRUE(start.isListening());
            const std::optional<struct stat> now = lookAt(socketPath());
            ASSERT_TRUE(now.has_value());
            EXPECT_TRUE(S_ISSOCK(now->st_mode));
            EXPECT_EQ(now->st_uid, ::geteuid());
            EXPECT_EQ(log.count(QStringLiteral("На месте сокета единственного экземпляра")), 1)
                << log.messages().join('\n').toStdString();

            // The folder is private now, and the start is the instance a later start reaches.
            EXPECT_EQ(lookAt(ownFolder())->st_mode & 07777, 0700u);
            EXPECT_FALSE(startElsewhere(SingleInstance::Request::showPanel, ownSession).claimed);
            EXPECT_TRUE(reaches(shows, 1));
        }
        if (planted) {
            EXPECT_EQ(planted->received(), QByteArray()) << "the start sent it something";
        }
        // A link's target is left alone; a folder, which could not go, was set aside whole.
        if (planted && QFile::exists(elsewhereSocket)) {
            EXPECT_TRUE(S_ISSOCK(lookAt(elsewhereSocket)->st_mode));
        }
        if (S_ISDIR(before->st_mode)) {
            const QStringList aside =
                QDir(ownFolder()).entryList({"instance.socket-aside-*"}, QDir::Dirs | QDir::Hidden);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(QFile::exists(ownFolder() + '/' + aside.first() + QStringLiteral("/hers")));
        }
    }
}

// The start lock's file is the user's own plain file: another user's, held by her, or a link in
// its place holds no start up, nor is it opened through.
TEST_F(LeftoverNamesTest, WhatAnotherUserLeftAtTheStartLockIsClearedAndHoldsNobodyUp) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = elsewhere.path() + QStringLiteral("/target");
    int held = -1;
    const struct {
        const char* name;
        std::function<void(const QString& path)> plant;
    } cases[] = {
        {"another user's file, held locked",
         [&](const QString& path) {
             held = ::open(native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             EXPECT_GE(held, 0);
             EXPECT_EQ(::fchown(held, otherUser, otherUser), 0);
             EXPECT_EQ(::fchmod(held, 0666), 0);
             EXPECT_EQ(::flock(held, LOCK_EX), 0);
         }},
        {"a link to a file elsewhere",
         [&](const QString& path) {
             QFile file(target);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("kept");
             file.close();
             EXPECT_TRUE(QFile::link(target, path));
         }},
        {"the user's own file others may write, held locked",
         [&](const QString& path) {
             held = ::open(native(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             EXPECT_GE(held, 0);
             EXPECT_EQ(::fchmod(held, 0666), 0);
             EXPECT_EQ(::flock(held, LOCK_EX), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openFolder();
        c.plant(lockPath());
        test::CategoryLog log("com.orvak.notch.app");
        {
            SingleInstance start;
            EXPECT_TRUE(start.claim());
            EXPECT_TRUE(start.isListening());
        }
        EXPECT_EQ(log.count(QStringLiteral("Блокировка запуска не получена")), 0)
            << log.messages().join('\n').toStdString();
        EXPECT_EQ(log.count(QStringLiteral("На месте блокировки запуска было чужое")), 1);
        const std::optional<struct stat> lock = lookAt(lockPath());
        ASSERT_TRUE(lock.has_value());
        EXPECT_TRUE(S_ISREG(lock->st_mode));
        EXPECT_EQ(lock->st_uid, ::geteuid());
        EXPECT_EQ(lock->st_mode & 077, 0u);
        if (QFile::exists(target)) {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("kept"));
            QFile::remove(target);
        }
        if (held >= 0) {
            ::close(held);
            held = -1;
        }
    }
}

// The folder is opened to others while the instance runs, and she renames her socket over the
// instance's, or removes it: the instance takes its name back (and closes the folder to her
// again), so a later start reaches it rather than finding the data held by one it cannot reach.
TEST_F(LeftoverNamesTest, TheInstanceTakesItsSocketsNameBackFromWhatAnotherUserPutThere) {
    const struct {
        const char* name;
        bool renamedOver; // else removed
    } cases[] = {
        {"her socket renamed over the instance's", true},
        {"the instance's socket removed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ownFolder()).removeRecursively();
        test::CategoryLog log("com.orvak.notch.app");
        SingleInstance running(nullptr, SingleInstance::LockCalls::system(),
                               [] { return ownSession; });
        QSignalSpy shows(&running, &SingleInstance::showRequested);
        ASSERT_TRUE(running.claim());
        ASSERT_TRUE(running.holdsData());
        const std::optional<struct stat> own = lookAt(socketPath());
        ASSERT_TRUE(own.has_value());

        ASSERT_EQ(::chmod(native(ownFolder()).constData(), 0777), 0);
        std::unique_ptr<ForeignListener> hers;
        if (c.renamedOver) {
            const QString beside = ownFolder() + QStringLiteral("/hers");
            hers = std::make_unique<ForeignListener>(
                native(beside),
                ForeignListener::Options{otherUser, otherUser, ownSession.line(), 8});
            ASSERT_TRUE(hers->isListening());
            ASSERT_EQ(::rename(native(beside).constData(), native(socketPath()).constData()), 0);
        } else {
            ASSERT_EQ(::unlink(native(socketPath()).constData()), 0);
        }

        // Its own socket at its name again, as soon as it has seen the change.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::optional<struct stat> now = lookAt(socketPath());
                return now && S_ISSOCK(now->st_mode) && now->st_uid == ::geteuid() &&
                       now->st_ino != own->st_ino;
            },
            10000))
            << log.messages().join('\n').toStdString();
        EXPECT_EQ(lookAt(ownFolder())->st_mode & 07777, 0700u);

        const test::StartOutcome later =
            startElsewhere(SingleInstance::Request::showPanel, ownSession);
        EXPECT_FALSE(later.claimed);
        EXPECT_FALSE(later.dataHeldElsewhere);
        EXPECT_TRUE(reaches(shows, 1));
        if (hers) {
            EXPECT_EQ(hers->received(), QByteArray()) << "a start told her something";
        }
    }
}
