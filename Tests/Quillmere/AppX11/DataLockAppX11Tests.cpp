// Two sessions of one user share a home but not a runtime folder: the program started in the
// second cannot reach the first, finds its data held, says so and leaves the data alone.
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/Date.h"

#include "AnotherSession.h"
#include "AppProcess.h"
#include "FileBytes.h"
#include "ForeignLockHolder.h"
#include "Pump.h"
#include "XDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The name the program's safe writer gives a temporary file of `path`.
QString dataLockTemporary(const QString& path, const char* random) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".quillmere-") +
           QLatin1String(random);
}

bool dataLockLeave(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Starts `second`, which finds the data held, and answers the alert it shows on `desktop`.
void startRefused(XDesktop& desktop, AppProcess& second) {
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    answerTheRefusal(desktop, second);
}

} // namespace

TEST(DataLockAppX11, AStartOfAnotherSessionRefusesAndTheFirstsNotesStay) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());

    AppProcess first{QString()};
    const QString data =
        first.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quillmere");
    {
        NoteStore store(data);
        ASSERT_NE(store.put(QUuid::createUuid(), QStringLiteral("First note kept"), 700000000),
                  NoteStorage::Outcome::failed);
    }
    const QString notesPath = data + QStringLiteral("/notes.json");
    const QByteArray notes = fileBytes(notesPath);
    ASSERT_TRUE(notes.contains("First note kept"));
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();

    // The same home and data, a runtime folder of its own.
    ShortSocketFolder runtime;
    ASSERT_TRUE(runtime.isValid());
    AppProcess second(anotherSession(first, runtime));
    ASSERT_NO_FATAL_FAILURE(startRefused(desktop, second));
    EXPECT_TRUE(second.exitedNormally());
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.output().contains("Quillmere уже работает в другом сеансе"))
        << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QFile::encodeName(data))) << "names the folder\n"
                                                                   << second.output().toStdString();

    EXPECT_TRUE(first.isRunning()) << first.output().toStdString();
    EXPECT_EQ(fileBytes(notesPath), notes);
}

// The data folder was open to others once, and another user left her data.lock there, locked
// through the descriptor she kept: the program starts all the same, on a lock file of its own,
// which a start of another session then finds held.
TEST(DataLockAppX11, AnotherUsersHeldDataLockKeepsNothingFromStarting) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can stand in for another user";
    }
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    AppProcess first{QString()};
    const QString data =
        first.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quillmere");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0777), 0);
    const QString lockPath = data + QStringLiteral("/data.lock");
    ForeignLockHolder hers(QFile::encodeName(lockPath), 65534);
    ASSERT_TRUE(hers.isHolding());

    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();
    EXPECT_TRUE(first.output().contains(
        "На месте блокировки данных было чужое (файл пользователя nobody); убрано"))
        << first.output().toStdString();
    struct stat lock {};
    ASSERT_EQ(::lstat(QFile::encodeName(lockPath).constData(), &lock), 0);
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_uid, ::geteuid());

    ShortSocketFolder runtime;
    ASSERT_TRUE(runtime.isValid());
    AppProcess second(anotherSession(first, runtime));
    ASSERT_NO_FATAL_FAILURE(startRefused(desktop, second));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.output().contains("Quillmere уже работает в другом сеансе"))
        << second.output().toStdString();

    EXPECT_TRUE(first.isRunning()) << first.output().toStdString();
    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(startTimeout)) << first.output().toStdString();
}

// A logout or a kill ends a refused start at once: the alert's answer is not waited for.
TEST(DataLockAppX11, ARefusedStartEndsAtOnceOnASignal) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    AppProcess first{QString()};
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();

    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        ShortSocketFolder runtime;
        ASSERT_TRUE(runtime.isValid());
        AppProcess second(anotherSession(first, runtime));
        ASSERT_TRUE(second.start()) << second.error().toStdString();
        ASSERT_TRUE(waitForTheRefusal(desktop, second).has_value())
            << second.output().toStdString();
        second.signal(number);
        ASSERT_TRUE(second.waitForExit(startTimeout)) << "the refusal waits for its answer";
        EXPECT_TRUE(second.exitedNormally());
        EXPECT_EQ(second.exitCode(), 1);
    }
    EXPECT_TRUE(first.isRunning()) << first.output().toStdString();
}

// Temporary files of writes a crash cut off: the start removes them where the writer makes them
// (beside the file a linked notes.json leads to) while it holds the data lock; without locks
// another session may be writing them, and they stay.
TEST(DataLockAppX11, TheStartRemovesTheLeftoversOfCutOffWritesOnlyWithTheLock) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    for (const bool locks : {true, false}) {
        SCOPED_TRACE(locks ? "with locks" : "without locks");
        AppProcess app{QString()};
        const QString data =
            app.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quillmere");
        QTemporaryDir dotfiles;
        ASSERT_TRUE(dotfiles.isValid());
        const QString target = dotfiles.path() + QStringLiteral("/q/notes.json");
        {
            NoteStore store(QFileInfo(target).path());
            ASSERT_NE(store.put(QUuid::createUuid(), QStringLiteral("Linked note"), 700000000),
                      NoteStorage::Outcome::failed);
        }
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(
            QFile::link(QDir(data).relativeFilePath(target), data + QStringLiteral("/notes.json")));
        const QStringList leftovers = {
            dataLockTemporary(target, "Kd93Xq"),
            dataLockTemporary(data + QStringLiteral("/notes.json"), "Ol4Pln"),
            dataLockTemporary(data + QStringLiteral("/dictation.json"), "a1B2c3"),
        };
        const QStringList usersOwn = {target + QStringLiteral(".backup"),
                                      target + QStringLiteral("~"),
                                      data + QStringLiteral("/dictation.json.orig")};
        for (const QString& path : leftovers + usersOwn) {
            ASSERT_TRUE(dataLockLeave(path, "[{\"text\":\"newest list\"}]"));
        }
        if (!locks) {
            const QString shim = QFileInfo(AppProcess::programPath()).path() +
                                 QStringLiteral("/libquillmere-no-locks.so");
            ASSERT_TRUE(QFileInfo::exists(shim)) << shim.toStdString();
            app.setVariable(QStringLiteral("LD_PRELOAD"), shim);
        }

        ASSERT_TRUE(app.start()) << app.error().toStdString();
        ASSERT_TRUE(app.waitForOutput("Quillmere запущен", startTimeout))
            << app.output().toStdString();
        for (const QString& path : leftovers) {
            EXPECT_EQ(QFileInfo::exists(path), !locks) << path.toStdString();
        }
        for (const QString& path : usersOwn) {
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        }
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(startTimeout)) << app.output().toStdString();
    }
}
