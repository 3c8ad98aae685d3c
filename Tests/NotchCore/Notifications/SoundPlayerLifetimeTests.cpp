// The process's sound player goes with the application object: its sounds hold Qt Multimedia
// objects, which must not be destroyed by exit() after Qt Multimedia's own globals.
#include "NotchCore/Notifications/NotificationSoundPlayer.h"

#include "PrivateSoundServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

// Qt Core's table of hooks for object inspectors: called as every QObject is made and destroyed.
extern Q_DECL_IMPORT quintptr qtHookData[];

using namespace quillmere;

// Outside any namespace: the resources' own function is declared where this is.
static void soundQuitResources() {
    Q_INIT_RESOURCE(quillmere_sounds);
}

namespace {

// The hooks' places in the table.
constexpr int addObjectHook = 3;
constexpr int removeObjectHook = 4;

// The objects alive that the main thread made.
std::mutex soundQuitLock;
std::set<QObject*> soundQuitObjects;
Qt::HANDLE soundQuitMainThread = nullptr;

void soundQuitAdded(QObject* object) {
    if (QThread::currentThreadId() == soundQuitMainThread) {
        std::lock_guard guard(soundQuitLock);
        soundQuitObjects.insert(object);
    }
}

void soundQuitRemoved(QObject* object) {
    std::lock_guard guard(soundQuitLock);
    soundQuitObjects.erase(object);
}

const char* const soundQuitChild = "QUILLMERE_TEST_SOUND_QUIT_CHILD";

// Run as a child, this program is the application on its way out: it rings a few sounds through
// the process's player, lets them play a moment, and ends as main() does, the application
// object first and then exit(). Once the application is gone, no sound effect may be left.
const bool soundQuitRanAsChild = [] {
    if (!qEnvironmentVariableIsSet(soundQuitChild)) {
        return false;
    }
    // This runs before main(), perhaps before the sounds' resources have registered themselves.
    soundQuitResources();
    std::set<QObject*> effects;
    {
        int argc = 1;
        char name[] = "Quillmere";
        char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quillmere"));
        soundQuitMainThread = QThread::currentThreadId();
        qtHookData[addObjectHook] = reinterpret_cast<quintptr>(&soundQuitAdded);
        qtHookData[removeObjectHook] = reinterpret_cast<quintptr>(&soundQuitRemoved);
        for (NotificationSound sound :
             {NotificationSound::glass, NotificationSound::pop, NotificationSound::tink}) {
            NotificationSoundPlayer::shared().play(sound);
        }
        QElapsedTimer playing;
        playing.start();
        while (playing.elapsed() < 600) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        NotificationSoundPlayer::shared().play(NotificationSound::glass);
        std::lock_guard guard(soundQuitLock);
        for (QObject* object : soundQuitObjects) {
            if (qstrcmp(object->metaObject()->className(), "QSoundEffect") == 0) {
                effects.insert(object);
            }
        }
        std::fputs(effects.empty() ? "no sound effects\n" : "played\n", stdout);
    }
    int left = 0;
    {
        std::lock_guard guard(soundQuitLock);
        for (QObject* effect : effects) {
            left += soundQuitObjects.count(effect) > 0 ? 1 : 0;
        }
    }
    if (left > 0) {
        std::printf("%d sound effects outlive the application\n", left);
    }
    std::fflush(stdout);
    std::exit(left > 0 ? 1 : 0);
}();

} // namespace

TEST(SoundPlayerLifetime, QuitRightAfterASoundEndsTheProcess) {
    test::PrivateSoundServer server({{QStringLiteral("speakers"), QStringLiteral("Speakers")}});
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(soundQuitChild), QStringLiteral("1"));
    environment.insert(QStringLiteral("PULSE_SERVER"), server.address());

    // The fault is a race at exit: several quits, each of which must end promptly and cleanly.
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted(30000));
        // Generous: a busy machine; a process that spins at exit never ends.
        const bool ended = child.waitForFinished(30000);
        const QByteArray output = child.readAll();
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "the process hangs at exit\n" << output.toStdString();
        EXPECT_TRUE(output.contains("played")) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
}
