// The running program as a later start meets it: one that is stopped (hung) is said to be so, in
// a window on the start's own display and on standard error, in its own session and from
// another; a socket another user left listening where the program listens, or renamed over the
// program's socket while it runs, and the socket's folder removed by the user's own cleaner, keep
// nobody from starting.
#include "AnotherSession.h"
#include "AppProcess.h"
#include "ForeignListener.h"
#include "NotchOnDesktop.h"
#include "PrivateDisplay.h"
#include "Pump.h"
#include "XDesktop.h"

#include "Quillmere/SessionIdentity.h"
#include "Quillmere/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A stopped program's refusal comes only once the start has waited for its answer.
constexpr int refusalTimeout = startTimeout + SingleInstance::answerWaitMs;

// Whether the process has stopped (its state in /proc is "T").
bool hasStopped(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // "pid (name) state ...": the name may hold anything, so the state follows its last ')'.
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) == "T";
}

// Lets a stopped program go on however the test ends.
struct Resume {
    AppProcess& stopped;
    ~Resume() { stopped.signal(SIGCONT); }
};

// The user another user's program runs as.
constexpr uid_t otherUser = 65534;

// Where the program of `first`'s folders keeps its instance's socket.
QString socketFolder(const AppProcess& first) {
    return first.environment().value(QStringLiteral("XDG_RUNTIME_DIR")) +
           QStringLiteral("/quillmere");
}

// Another user's listener, answering as a running program of this session would.
ForeignListener::Options othersAnsweringAsThisSession() {
    const SessionIdentity sameSession{qEnvironmentVariable("DISPLAY"), {}};
    return ForeignListener::Options{otherUser, otherUser, sameSession.line(), 8};
}

// A later start with `first`'s folders hands over to it: it ends at once and `first` shows its
// panel.
void handsOverTo(AppProcess& first) {
    AppProcess later(first.environment());
    ASSERT_TRUE(later.start()) << later.error().toStdString();
    ASSERT_TRUE(later.waitForExit(startTimeout)) << later.output().toStdString();
    EXPECT_EQ(later.exitCode(), 0) << later.output().toStdString();
    EXPECT_TRUE(first.waitForOutput("Повторный запуск: показываем панель", startTimeout))
        << first.output().toStdString();
}

// Starts `first` until it says it runs; without `inotify`, where the system gives no watch.
void startFirstInstance(AppProcess& first, bool inotify) {
    if (!inotify) {
        const QString shim = QFileInfo(AppProcess::programPath()).path() +
                             QStringLiteral("/libquillmere-no-inotify.so");
        ASSERT_TRUE(QFileInfo::exists(shim)) << shim.toStdString();
        first.setVariable(QStringLiteral("LD_PRELOAD"), shim);
    }
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();
}

} // namespace

TEST(FirstInstanceAppX11, AStartThatMeetsAStoppedInstanceSaysSoOnItsOwnDisplayAndFails) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop firstDesktop;
    ASSERT_TRUE(firstDesktop.isConnected());
    AppProcess first{QString()};
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();
    NotchOnDesktop notch(firstDesktop, first.pid());
    ASSERT_TRUE(notch.find()) << first.output().toStdString();

    first.signal(SIGSTOP);
    const Resume resume{first};
    ASSERT_TRUE(pumpUntil([&] { return hasStopped(first.pid()); }, startTimeout));
    const QByteArray named = "процесс " + QByteArray::number(first.pid());

    // A start on `desktop` with the first one's folders says it does not answer there, in a
    // window, and on standard error, and fails.
    const auto refused = [&](XDesktop& desktop, AppProcess& start) {
        ASSERT_TRUE(start.start()) << start.error().toStdString();
        ASSERT_TRUE(waitForTheRefusal(desktop, start, refusalTimeout).has_value())
            << "nothing shows\n"
            << start.output().toStdString();
        answerTheRefusal(desktop, start);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        EXPECT_TRUE(start.exitedNormally());
        EXPECT_EQ(start.exitCode(), 1);
        EXPECT_TRUE(start.output().contains("Quillmere не отвечает"))
            << start.output().toStdString();
        EXPECT_TRUE(start.output().contains(named)) << start.output().toStdString();
    };

    // A start of its own session, on its display.
    AppProcess again(first.environment());
    refused(firstDesktop, again);
    if (HasFatalFailure()) {
        return;
    }
    // A start of another session, on a display of its own, says so there.
    {
        PrivateDisplay secondScreen(QSize(1280, 800));
        ASSERT_TRUE(secondScreen.isRunning());
        XDesktop secondDesktop;
        ASSERT_TRUE(secondDesktop.isConnected());
        AppProcess second(first.environment());
        second.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
        refused(secondDesktop, second);
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_TRUE(firstDesktop.windowsOf(second.pid()).isEmpty());
    }

    // Back again, the program was asked for nothing by either start, and a start now hands over
    // to it as before.
    first.signal(SIGCONT);
    ASSERT_NO_FATAL_FAILURE(handsOverTo(first));
    EXPECT_EQ(first.output().count("Повторный запуск:"), 1) << first.output().toStdString();
    EXPECT_TRUE(first.isRunning());
    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(startTimeout)) << first.output().toStdString();
}

// The socket's folder was open to others once, and another user listens at the program's socket
// there, answering as a running program of this session would: the start neither asks her nor
// believes her, clears her socket and runs.
TEST(FirstInstanceAppX11, AStartWhereAnotherUserListensAtTheSocketRunsAsTheInstance) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can stand in for another user";
    }
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    AppProcess first{QString()};
    const QString folder = socketFolder(first);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString socketPath = folder + QStringLiteral("/instance.socket");
    ForeignListener hers(QFile::encodeName(socketPath), othersAnsweringAsThisSession());
    ASSERT_TRUE(hers.isListening());

    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();
    NotchOnDesktop notch(desktop, first.pid());
    ASSERT_TRUE(notch.find()) << first.output().toStdString();
    EXPECT_TRUE(first.output().contains("слушает другой пользователь") ||
                first.output().contains("не сокет этого пользователя"))
        << first.output().toStdString();
    struct stat socket {};
    ASSERT_EQ(::lstat(QFile::encodeName(socketPath).constData(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_uid, ::geteuid());

    // The program is the instance a later start hands over to.
    ASSERT_NO_FATAL_FAILURE(handsOverTo(first));
    EXPECT_EQ(hers.received(), QByteArray()) << "a start told her something";

    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(startTimeout)) << first.output().toStdString();
}

// The socket's folder is opened to others while the program runs, and another user renames her
// socket over the program's: the program takes its name back (where the system gives no inotify
// watch, at its next look), and a later start hands over to it rather than being refused.
TEST(FirstInstanceAppX11, ARunningInstanceTakesItsSocketsNameBackFromAnotherUser) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can stand in for another user";
    }
    for (const bool inotify : {true, false}) {
        SCOPED_TRACE(inotify ? "watched" : "without inotify");
        AppProcess first{QString()};
        ASSERT_NO_FATAL_FAILURE(startFirstInstance(first, inotify));
        const QString folder = socketFolder(first);
        const QByteArray socketPath =
            QFile::encodeName(folder + QStringLiteral("/instance.socket"));
        const QByteArray beside = QFile::encodeName(folder + QStringLiteral("/hers"));

        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        ForeignListener hers(beside, othersAnsweringAsThisSession());
        ASSERT_TRUE(hers.isListening());
        ASSERT_EQ(::rename(beside.constData(), socketPath.constData()), 0);

        // Its own socket again: generous, as without a watch it looks every few seconds.
        ASSERT_TRUE(pumpUntil(
            [&] {
                struct stat now {};
                return ::lstat(socketPath.constData(), &now) == 0 && S_ISSOCK(now.st_mode) &&
                       now.st_uid == ::geteuid();
            },
            startTimeout + 10000))
            << first.output().toStdString();
        struct stat closed {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &closed), 0);
        EXPECT_EQ(closed.st_mode & 077, 0u);
        if (!inotify) {
            EXPECT_TRUE(first.output().contains("Изменения имени сокета единственного "
                                                "экземпляра не отслеживаются"))
                << first.output().toStdString();
        }

        ASSERT_NO_FATAL_FAILURE(handsOverTo(first));
        EXPECT_EQ(hers.received(), QByteArray()) << "a start told her something";

        first.signal(SIGTERM);
        EXPECT_TRUE(first.waitForExit(startTimeout)) << first.output().toStdString();
    }
}

// The user's own cleaner removes the socket's folder, socket and all, while the program runs
// (`rm -rf $XDG_RUNTIME_DIR/quillmere`): the program makes the folder anew and listens there (where
// the system gives no inotify watch, at its next look), says so in its log, and a start made at
// once hands over to it, knocking again until then, rather than being refused.
TEST(FirstInstanceAppX11, ARunningInstanceWhoseFolderIsRemovedMakesItAnew) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    for (const bool inotify : {true, false}) {
        SCOPED_TRACE(inotify ? "watched" : "without inotify");
        AppProcess first{QString()};
        ASSERT_NO_FATAL_FAILURE(startFirstInstance(first, inotify));
        const QString folder = socketFolder(first);
        ASSERT_TRUE(QFileInfo(folder + QStringLiteral("/instance.socket")).exists());

        QProcess cleaner;
        cleaner.start(QStringLiteral("rm"), {QStringLiteral("-rf"), folder});
        ASSERT_TRUE(cleaner.waitForFinished(startTimeout));
        ASSERT_EQ(cleaner.exitCode(), 0) << cleaner.readAllStandardError().toStdString();

        ASSERT_NO_FATAL_FAILURE(handsOverTo(first));
        EXPECT_TRUE(first.output().contains("Папки сокета единственного экземпляра больше нет"))
            << first.output().toStdString();
        struct stat made {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0700u);

        first.signal(SIGTERM);
        EXPECT_TRUE(first.waitForExit(startTimeout)) << first.output().toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/instance.socket")))
            << "its socket goes with it";
    }
}
