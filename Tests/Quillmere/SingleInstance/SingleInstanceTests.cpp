// One instance per user: the first start listens, a later one knocks and gives way.
#include "CategoryLog.h"
#include "OwnRuntimeFolder.h"
#include "QtPrinters.h"
#include "Quillmere/SingleInstance.h"
#include "StartElsewhere.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::reaches;
using quillmere::test::startElsewhere;

namespace {

// Uses lstat, so a symlink reports its own mode rather than its target's. On failure it returns 0,
// which carries no file type and no permission bits, so S_ISSOCK and the mode comparisons fail
// instead of passing by accident.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode;
}

// What a crashed instance leaves: a socket file with no one listening.
bool leaveDeadSocket(const QString& path) {
    // Binding the socket creates the file at `path`. Closing it without ever calling listen leaves
    // that file in place with nothing accepting on it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The name is cut to one byte less than sun_path, so the zeroed last byte stays as the
    // terminator.
    std::memcpy(address.sun_path, name.constData(),
                std::min<size_t>(name.size(), sizeof(address.sun_path) - 1));
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bound;
}

class SingleInstanceTest : public test::OwnRuntimeFolderTest {
protected:
    // Connects to the first instance as some other program would, and sends `bytes`.
    std::unique_ptr<QLocalSocket> send(const QByteArray& bytes) {
        // EXPECT rather than ASSERT lets the socket come back even when connecting failed. Empty
        // `bytes` means connect only, as the silent peer does.
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(socketPath());
        EXPECT_TRUE(peer->waitForConnected(2000));
        if (!bytes.isEmpty()) {
            peer->write(bytes);
            peer->waitForBytesWritten(2000);
        }
        return peer;
    }

    // Waits for the first instance to close the connection.
    static bool droppedByServer(QLocalSocket& peer, int ms) {
        // The server may already have closed the connection before the spy exists, and then
        // disconnected would never fire again, so the state is checked first.
        if (peer.state() == QLocalSocket::UnconnectedState) {
            return true;
        }
        QSignalSpy closed(&peer, &QLocalSocket::disconnected);
        return closed.wait(ms);
    }
};

} // namespace

TEST_F(SingleInstanceTest, SecondStartAsksTheFirstToShowItsPanel) {
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.isListening());
    // folder() yields the same folder that claim used.
    EXPECT_EQ(SingleInstance::folder().value_or(QString()), ownFolder());

    // Only this user may enter the folder or use the socket.
    EXPECT_EQ(modeOf(ownFolder()) & 07777, 0700u);
    // The socket's type is checked, and then the mask 0077 requires that group and others have no
    // permission bits at all.
    EXPECT_TRUE(S_ISSOCK(modeOf(socketPath())));
    EXPECT_EQ(modeOf(socketPath()) & 0077, 0u);

    // claimed is false because the first instance answers. reaches then waits until the first's
    // spy has counted that knock.
    EXPECT_FALSE(startElsewhere().claimed);
    ASSERT_TRUE(reaches(shows, 1));

    // Every later start knocks again.
    EXPECT_FALSE(startElsewhere().claimed);
    ASSERT_TRUE(reaches(shows, 2));
}

// The desktop entry's settings action starts the program with --settings: a running instance
// is asked for its settings window instead of its panel.
TEST_F(SingleInstanceTest, SettingsStartAsksTheFirstForItsSettings) {
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy settings(&first, &SingleInstance::settingsRequested);
    // The first start asks for settings, yet it still becomes the listener and does not signal
    // itself.
    ASSERT_TRUE(first.claim(SingleInstance::Request::showSettings));
    EXPECT_TRUE(first.isListening()) << "the first start listens whatever it was asked";

    EXPECT_FALSE(startElsewhere(SingleInstance::Request::showSettings).claimed);
    ASSERT_TRUE(reaches(settings, 1));
    EXPECT_EQ(shows.count(), 0);

    EXPECT_FALSE(startElsewhere().claimed);
    ASSERT_TRUE(reaches(shows, 1));
    EXPECT_EQ(settings.count(), 1);

    // Only the first line counts: what a peer writes after it is not read.
    auto peer = send(QByteArray(SingleInstance::settingsKnock) + "quillmere show-panel\n");
    // The count going from 1 to 2 while shows stays at 1 shows the trailing show-panel line was
    // ignored.
    ASSERT_TRUE(settings.wait(2000));
    EXPECT_EQ(settings.count(), 2);
    EXPECT_EQ(shows.count(), 1);
}

// The program starts child processes (the bridge, a relaunch): none of them may inherit the
// listening socket. Binding leaves nothing else behind in the folder but the start lock's file,
// which stays empty (nothing to write, nothing to sync to disk on every start).
TEST_F(SingleInstanceTest, ListeningSocketStaysWithTheProcess) {
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    // System and Hidden are included so that the socket and any dot files are listed too. Exactly
    // these two names may be present.
    EXPECT_EQ(QDir(ownFolder())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDir::Name),
              (QStringList{"instance.lock", "instance.socket"}));
    EXPECT_EQ(QFileInfo(ownFolder() + QStringLiteral("/instance.lock")).size(), 0);

    // A listening socket bound somewhere in our folder (its bound name may differ from the path
    // it was moved to).
    int listening = 0;
    const QByteArray folder = QFile::encodeName(ownFolder()) + '/';
    // Walks every descriptor of this process. It keeps the ones that are Unix sockets bound under
    // our folder and are in the listening state (SO_ACCEPTCONN), then requires exactly one, marked
    // close-on-exec so an exec'd child does not inherit it.
    for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        const int fd = entry.toInt();
        sockaddr_un address{};
        socklen_t length = sizeof(address);
        int accepting = 0;
        socklen_t size = sizeof(accepting);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sun_family != AF_UNIX || !QByteArray(address.sun_path).startsWith(folder) ||
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) {
            continue;
        }
        ++listening;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    }
    EXPECT_EQ(listening, 1);
}

TEST_F(SingleInstanceTest, ReleasedInstanceLetsTheNextStartBeFirst) {
    auto first = std::make_unique<SingleInstance>();
    ASSERT_TRUE(first->claim());
    // release must stop listening and also remove the socket file, otherwise the next claim would
    // meet a leftover.
    first->release();
    EXPECT_FALSE(first->isListening());
    EXPECT_FALSE(QFile::exists(socketPath()));

    SingleInstance next;
    EXPECT_TRUE(next.claim());
    EXPECT_TRUE(next.isListening());
}

// Each leftover sits at the socket path before claim. claim must still win, and must leave a real
// socket that a later start can reach.
TEST_F(SingleInstanceTest, LeftoverOfACrashedInstanceIsReplaced) {
    struct Leftover {
        const char* name;
        std::function<bool(const QString&)> make;
    };
    const Leftover leftovers[] = {
        {"dead socket", leaveDeadSocket},
        {"plain file",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
         }},
    };
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        ASSERT_TRUE(QDir().mkpath(ownFolder()));
        ASSERT_TRUE(leftover.make(socketPath()));

        SingleInstance first;
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        EXPECT_TRUE(first.claim());
        EXPECT_TRUE(first.isListening());
        EXPECT_TRUE(S_ISSOCK(modeOf(socketPath())));

        EXPECT_FALSE(startElsewhere().claimed);
        EXPECT_TRUE(reaches(shows, 1));
    }
}

// Another start holding the start lock is waited for; a lock file a crashed start left behind
// holds nobody up.
TEST_F(SingleInstanceTest, StartLockHeldByAnotherStartIsWaitedFor) {
    // The lock file is given arbitrary content beforehand, so the test also shows that what a
    // leftover lock file holds does not block a claim.
    ASSERT_TRUE(QDir().mkpath(ownFolder()));
    const QByteArray lockPath = QFile::encodeName(ownFolder() + QStringLiteral("/instance.lock"));
    {
        QFile leftover(QFile::decodeName(lockPath));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("4242\nQuillmere\nelsewhere\n");
    }
    const int held = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // This descriptor takes the exclusive flock, standing for another start in the middle of its
    // own claim.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::atomic<bool> released = false;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Closing the descriptor drops the flock, which is the moment claim may proceed.
        released = true;
        ::close(held);
    });

    test::CategoryLog log("com.orvak.notch.app");
    SingleInstance first;
    const bool claimed = first.claim();
    // Read right after claim returns. If it is true, claim did not finish before the lock was let
    // go 200 ms later.
    const bool waited = released;
    other.join();
    EXPECT_TRUE(claimed);
    EXPECT_TRUE(waited) << "claimed while another start held the lock";
    EXPECT_TRUE(first.isListening());
    // The lock-failure message must not appear in the app's category, so a wait ends in success
    // and not in a logged failure.
    EXPECT_EQ(log.count(QStringLiteral("Блокировка запуска не получена")), 0);

    EXPECT_FALSE(startElsewhere().claimed);
}

TEST_F(SingleInstanceTest, AnythingButTheKnockIsDropped) {
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy settings(&first, &SingleInstance::settingsRequested);
    ASSERT_TRUE(first.claim());

    const QByteArray knock(SingleInstance::knock);
    const QByteArray settingsKnock(SingleInstance::settingsKnock);
    // Near misses of both knocks (a changed or extra word, a missing character), an empty line,
    // 4096 bytes with no newline, and NUL bytes. Every one must make the server drop the peer
    // without emitting anything.
    const QByteArray garbage[] = {
        "hello\n",
        "\n",
        knock.chopped(1) + "!\n",
        knock.chopped(1) + " please\n",
        settingsKnock.chopped(1) + "!\n",
        settingsKnock.chopped(2) + "\n",
        "quillmere show-settings --settings\n",
        "quillmere\n",
        QByteArray(4096, 'x'),
        QByteArray("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\n", 25),
    };
    for (const QByteArray& bytes : garbage) {
        SCOPED_TRACE(bytes.left(40).toStdString());
        auto peer = send(bytes);
        EXPECT_TRUE(droppedByServer(*peer, 1000));
        EXPECT_EQ(shows.count(), 0);
        EXPECT_EQ(settings.count(), 0);
    }

    // The real knock still gets through after them.
    auto peer = send(knock);
    ASSERT_TRUE(shows.wait(2000));
    EXPECT_EQ(shows.count(), 1);
}

TEST_F(SingleInstanceTest, KnockInPiecesCounts) {
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    ASSERT_TRUE(first.claim());

    const QByteArray knock(SingleInstance::knock);
    auto peer = send(knock.left(5));
    // Lets the server read the first five bytes. A partial line must not count as a knock.
    QCoreApplication::processEvents();
    EXPECT_EQ(shows.count(), 0);
    peer->write(knock.mid(5));
    peer->waitForBytesWritten(2000);
    // The rest of the line completes the knock, so the bytes are gathered across reads.
    ASSERT_TRUE(shows.wait(2000));
}

TEST_F(SingleInstanceTest, SilentPeerIsDroppedAfterATimeout) {
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    ASSERT_TRUE(first.claim());

    // One peer sends nothing, and the other stops partway through the knock. Both are opened at
    // about the same time, so once the silent one has timed out, the halfway one is due within 2
    // s.
    auto silent = send({});
    auto halfway = send(QByteArray(SingleInstance::knock).left(4));
    EXPECT_TRUE(droppedByServer(*silent, SingleInstance::peerTimeoutMs + 2000));
    EXPECT_TRUE(droppedByServer(*halfway, 2000));
    EXPECT_EQ(shows.count(), 0);

    // Still listening afterwards.
    EXPECT_FALSE(startElsewhere().claimed);
    EXPECT_TRUE(reaches(shows, 1));
}

TEST_F(SingleInstanceTest, RuntimeFolderOthersCouldEnterIsNotUsed) {
    for (const mode_t mode : {0755, 0711, 0770, 0777}) {
        SCOPED_TRACE(mode);
        // Each of these modes lets group or others into the runtime folder. folder() must then
        // pick some other folder and make it 0700.
        ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), mode), 0);
        const std::optional<QString> folder = SingleInstance::folder();
        ASSERT_TRUE(folder.has_value());
        EXPECT_NE(*folder, ownFolder());
        EXPECT_EQ(modeOf(*folder) & 07777, 0700u);
    }

    // The fallback folder works the same way.
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    ASSERT_TRUE(first.claim());
    // The claim went to the fallback folder, so nothing was bound under the runtime folder.
    EXPECT_FALSE(QFile::exists(socketPath()));
    EXPECT_FALSE(startElsewhere().claimed);
    EXPECT_TRUE(reaches(shows, 1));
    // Puts back the 0700 mode that the folder had at the start.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
}

TEST_F(SingleInstanceTest, RuntimeFolderThatIsALinkIsNotUsed) {
    QTemporaryDir links;
    ASSERT_TRUE(links.isValid());
    const QString link = links.path() + QStringLiteral("/runtime");
    ASSERT_TRUE(QFile::link(runtime.path(), link));
    // Points the runtime variable at a symlink to a real, private folder. The link alone must make
    // folder() refuse it, and nothing may be created through it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
    const std::optional<QString> folder = SingleInstance::folder();
    EXPECT_NE(folder.value_or(QString()), link + QStringLiteral("/quillmere"));
    EXPECT_FALSE(QFile::exists(ownFolder()));
}
