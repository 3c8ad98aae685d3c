// The application's sounds play through the sound module, which is opened on the first sound, so
// that the program starts without it. It plays on the sound server itself: neither Qt Multimedia
// nor Qt Network is ever loaded.
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Support/BundleResources.h"
#include "PrivateSoundServer.h"
#include "QtPrinters.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

using namespace quillmere;

namespace {

// Whether a library whose file name starts with `prefix` is mapped into this process.
bool mapped(const std::string& prefix) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// Taken while the test program starts, before any test has played a sound.
const bool multimediaAtStart = mapped("libQt6Multimedia.so");

// Collects the notifications log (the sound player's) while it exists, from any thread.
class NotificationsLog {
public:
    NotificationsLog() {
        std::lock_guard guard(lock);
        active = this;
        previous = qInstallMessageHandler(&NotificationsLog::handle);
    }
    ~NotificationsLog() {
        qInstallMessageHandler(previous);
        std::lock_guard guard(lock);
        active = nullptr;
    }
    QStringList messages() const {
        std::lock_guard guard(lock);
        return messages_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        {
            std::lock_guard guard(lock);
            if (active != nullptr && context.category != nullptr &&
                qstrcmp(context.category, "com.orvak.notch.notifications") == 0) {
                active->messages_ << text;
                return;
            }
        }
        if (previous != nullptr) {
            previous(type, context, text);
        }
    }

    static inline std::mutex lock;
    static inline NotificationsLog* active = nullptr;
    static inline QtMessageHandler previous = nullptr;
    QStringList messages_;
};

// No sound server of the machine is ever reached: the audio layer finds none.
class NoSoundServer {
public:
    NoSoundServer() : previous_(qgetenv("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(folder_.path()) + "/no-server");
    }
    ~NoSoundServer() {
        if (previous_.isEmpty()) {
            qunsetenv("PULSE_SERVER");
        } else {
            qputenv("PULSE_SERVER", previous_);
        }
    }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

const NotificationSound someSounds[] = {NotificationSound::tink, NotificationSound::pop,
                                        NotificationSound::tink, NotificationSound::glass};

} // namespace

// In a process of its own, started afresh: another test of this program (whichever runs first in
// its batch) may have loaded the module already, and a plain fork would inherit its mapping.
TEST(NotificationSoundModule, TheFirstSoundLoadsTheModule) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const auto fail = [](const char* why) {
                std::fprintf(stderr, "%s\n", why);
                std::exit(1);
            };
            if (multimediaAtStart) {
                fail("the test program links Qt Multimedia itself");
            }
            const std::optional<QString> module =
                BundleResources::library(QString::fromLatin1(NotificationSoundPlayer::moduleFile));
            if (!module) {
                fail("the sound module is not built beside the tests");
            }
            NoSoundServer noServer;
            NotificationsLog log;
            int located = 0;
            NotificationSoundPlayer player(NotificationSoundPlayer::moduleLoader([&] {
                                               ++located;
                                               return module;
                                           }),
                                           [] { return true; });
            if (mapped("libQuillmereSound.so") || located != 0) {
                fail("the module was loaded before the first sound");
            }
            for (NotificationSound sound : someSounds) {
                player.play(sound);
            }
            if (located != 1 || !mapped("libQuillmereSound.so")) {
                fail("the first sound did not load the module once");
            }
            if (!log.messages().isEmpty()) {
                fail(qPrintable(log.messages().join(QLatin1Char('\n'))));
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(NotificationSoundModule, WithoutAUsableModuleEverySoundIsSilentAndLoggedOnce) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notALibrary = folder.filePath(QStringLiteral("libQuillmereSound.so"));
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    // Our own library that lacks the factory.
    const std::optional<QString> otherLibrary =
        BundleResources::library(QStringLiteral("libCoreFoundation.so"));
    ASSERT_TRUE(otherLibrary.has_value());

    const struct {
        const char* name;
        std::optional<QString> path;
    } cases[] = {
        {"no module in the bundle", std::nullopt},
        {"a missing file", folder.filePath(QStringLiteral("missing/libQuillmereSound.so"))},
        {"a file that is no library", notALibrary},
        {"a library without the factory", otherLibrary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationsLog log;
        int located = 0;
        NotificationSoundPlayer player(NotificationSoundPlayer::moduleLoader([&] {
                                           ++located;
                                           return c.path;
                                       }),
                                       [] { return true; });
        for (NotificationSound sound : someSounds) {
            player.play(sound);
        }
        EXPECT_EQ(located, 1);
        EXPECT_EQ(log.messages().size(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
    }
}

// The form the player loads them in: the sound module decodes each embedded sound (its factory
// makes none for a file it cannot decode, where the player would fall silent).
TEST(NotificationSoundModule, EveryEmbeddedSoundDecodes) {
    const std::optional<QString> module =
        BundleResources::library(QString::fromLatin1(NotificationSoundPlayer::moduleFile));
    ASSERT_TRUE(module.has_value());
    NoSoundServer noServer;
    QLibrary library(*module);
    const auto create = reinterpret_cast<NotificationSoundPlayer::ModuleFactory>(
        library.resolve("quillmere_sound_create"));
    ASSERT_NE(create, nullptr) << qPrintable(library.errorString());
    for (const char* name : {"tink", "pop", "submarine", "glass"}) {
        const QByteArray path = QByteArray(":/Sounds/") + name + ".wav";
        std::unique_ptr<NotificationSoundPlayer::Sound> sound(create(path.constData()));
        EXPECT_NE(sound, nullptr) << name;
    }
    EXPECT_EQ(create(":/Sounds/missing.wav"), nullptr);
}

TEST(NotificationSoundModule, AnUnknownSoundIsNotLoaded) {
    int located = 0;
    const NotificationSoundPlayer::Loader load = NotificationSoundPlayer::moduleLoader([&] {
        ++located;
        return std::optional<QString>();
    });
    EXPECT_EQ(load(QStringLiteral("Basso")), nullptr);
    EXPECT_EQ(located, 0);
}

// Everything the program links loads at its start; sound playback and its network library come
// only through the module.
TEST(NotificationSoundModule, TheProgramDoesNotLinkWhatItLoadsLater) {
    const QString program =
        BundleResources::Layout::current().executableFolder + QStringLiteral("/Quillmere");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "build the program first";
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    ASSERT_TRUE(ldd.waitForFinished(60000));
    ASSERT_EQ(ldd.exitCode(), 0);
    const QString linked = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(linked.contains(QLatin1String("libQt6Widgets.so"))) << linked.toStdString();
    for (const char* later : {"libQt6Multimedia.so", "libQt6Network.so", "libQuillmereSound.so"}) {
        EXPECT_FALSE(linked.contains(QLatin1String(later))) << later;
    }
}

// A sound's stream on the server ends with the sound, and a stopped sound's at once; without a
// server a sound plays nothing and does not wait for one. (That a sound reaches the server the
// quit test shows.)
TEST(NotificationSoundModule, ASoundsStreamEndsWithIt) {
    test::PrivateSoundServer server({{QStringLiteral("speakers"), QStringLiteral("Speakers")}});
    ASSERT_TRUE(server.isRunning()) << qPrintable(server.error());
    const std::optional<QString> module =
        BundleResources::library(QString::fromLatin1(NotificationSoundPlayer::moduleFile));
    ASSERT_TRUE(module.has_value());
    const auto streams = [&server] {
        return server
            .pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
            .value_or(QStringLiteral("no answer"))
            .trimmed();
    };
    // Waits for a generous deadline, the sound playing on in real time meanwhile.
    const auto eventually = [](const std::function<bool()>& done) {
        const QDeadlineTimer deadline(30000);
        while (!done() && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        return done();
    };
    const struct {
        const char* name;
        bool serverThere;
        bool stopped;
    } cases[] = {
        {"played to its end", true, false},
        {"stopped", true, true},
        {"no server", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoSoundServer noServer; // and the variable as it was, after
        if (c.serverThere) {
            qputenv("PULSE_SERVER", server.address().toUtf8());
        }
        const auto sound =
            NotificationSoundPlayer::moduleLoader([&] { return module; })(QStringLiteral("Glass"));
        ASSERT_TRUE(sound);
        // Twice: a sound that ended plays again.
        for (int time = 0; time < 2; ++time) {
            sound->play();
            if (c.stopped) {
                sound->stop();
                EXPECT_FALSE(sound->isPlaying());
            }
            EXPECT_TRUE(eventually([&] { return !sound->isPlaying(); }));
            EXPECT_TRUE(eventually([&] { return streams() == QString(); }))
                << qPrintable(streams());
        }
    }
}
