// A quit right after a sound: the process's sound player goes with the application object, and the
// sound server connection under it must end without racing libpulse's own thread.
//
// libpulse's thread reads the server's messages under its loop's lock. A connection torn down from
// another thread without that lock while the thread runs frees the message dispatcher between the
// thread's read of a message and its dispatch, and libpulse aborts ("Assertion 'pd' failed"). The
// window is tiny, so this test program stands in for a few libpulse functions (the libraries' calls
// reach these, see Tests/CMakeLists.txt) and holds such a teardown inside the window until the
// thread has read a message, which the test has the server send: the fault then shows every time.
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Support/BundleResources.h"

#include "PrivateSoundServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include "SoundServerEvents.h"

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace quillmere;

// Outside any namespace: the resources' own function is declared where this is.
static void soundQuitResources() {
    Q_INIT_RESOURCE(quillmere_sounds);
}

namespace {

const char* const soundQuitChild = "QUILLMERE_TEST_SOUND_QUIT_CHILD";

// ---- The stand-ins' bookkeeping.

// The real function of libpulse (or of its common library, for the internal ones) named `name`.
void* realFunction(const char* name) {
    static void* const libraries[2] = {
        dlopen("libpulse.so.0", RTLD_LAZY | RTLD_NOLOAD),
        [] {
            std::string path;
            dl_iterate_phdr(
                [](dl_phdr_info* info, size_t, void* found) {
                    if (info->dlpi_name && std::strstr(info->dlpi_name, "/libpulsecommon-")) {
                        *static_cast<std::string*>(found) = info->dlpi_name;
                        return 1;
                    }
                    return 0;
                },
                &path);
            return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        }(),
    };
    for (void* library : libraries) {
        if (void* function = library ? dlsym(library, name) : nullptr) {
            return function;
        }
    }
    std::fprintf(stderr, "no libpulse function %s\n", name);
    std::abort();
}

template <typename Function> Function real(const char* name) {
    return reinterpret_cast<Function>(realFunction(name));
}

struct Witness {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<pa_threaded_mainloop*> running; // loops whose thread runs
    bool holding = false;                       // a teardown waits for a message to be read
    bool messageRead = false;
    int drainsAsked = 0;
    std::vector<void*> drainsAnswered; // what each drain's callback was handed
};

Witness& witness() {
    static Witness* const shared = new Witness; // stays for the calls made in exit()
    return *shared;
}

thread_local int locksHeld = 0; // of any loop, by this thread

bool armed() {
    static const bool child = qEnvironmentVariableIsSet(soundQuitChild);
    return child;
}

// Whether this thread tears a connection down unsafely: no loop's lock held, not a loop's own
// thread, while a loop runs.
bool unsafeHere() {
    if (locksHeld > 0) {
        return false;
    }
    std::lock_guard guard(witness().lock);
    const auto inThread = real<int (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_in_thread");
    return !witness().running.empty() &&
           std::none_of(witness().running.begin(), witness().running.end(),
                        [&](pa_threaded_mainloop* loop) { return inThread(loop) != 0; });
}

// Has the server send every connection a message: a change of its sink, which connections that
// follow the sinks hear.
void provokeAMessage() {
    const char* const arguments[] = {"pactl", "set-sink-mute", "@DEFAULT_SINK@", "toggle", nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "pactl", nullptr, nullptr, const_cast<char* const*>(arguments),
                     environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
}

} // namespace

// ---- The stand-ins: exported by this program, so libpulse's callers reach them first.

extern "C" {

int pa_threaded_mainloop_start(pa_threaded_mainloop* m) {
    const int status = real<int (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_start")(m);
    if (status >= 0) {
        std::lock_guard guard(witness().lock);
        witness().running.push_back(m);
    }
    return status;
}

void pa_threaded_mainloop_stop(pa_threaded_mainloop* m) {
    real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_stop")(m);
    std::lock_guard guard(witness().lock);
    std::erase(witness().running, m);
}

void pa_threaded_mainloop_free(pa_threaded_mainloop* m) {
    {
        std::lock_guard guard(witness().lock);
        std::erase(witness().running, m);
    }
    real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_free")(m);
}

void pa_threaded_mainloop_lock(pa_threaded_mainloop* m) {
    real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_lock")(m);
    ++locksHeld;
}

void pa_threaded_mainloop_unlock(pa_threaded_mainloop* m) {
    --locksHeld;
    real<void (*)(pa_threaded_mainloop*)>("pa_threaded_mainloop_unlock")(m);
}

// A connection's end: its dispatcher is gone already, its message stream goes now.
__attribute__((visibility("default"))) void pa_pstream_unlink(void* stream) {
    if (armed() && unsafeHere()) {
        std::fputs("a connection is torn down while its thread runs\n", stdout);
        std::fflush(stdout);
        std::unique_lock guard(witness().lock);
        witness().holding = true;
        witness().messageRead = false;
        guard.unlock();
        provokeAMessage();
        guard.lock();
        witness().changed.wait_for(guard, std::chrono::seconds(20),
                                   [] { return witness().messageRead; });
        witness().holding = false;
    }
    real<void (*)(void*)>("pa_pstream_unlink")(stream);
}

// A message read by libpulse's thread, handed to the connection's dispatcher.
__attribute__((visibility("default"))) int pa_pdispatch_run(void* dispatcher, void* packet,
                                                            void* ancillary, void* userdata) {
    {
        std::lock_guard guard(witness().lock);
        if (witness().holding) {
            witness().messageRead = true;
            witness().changed.notify_all();
        }
    }
    return real<int (*)(void*, void*, void*, void*)>("pa_pdispatch_run")(dispatcher, packet,
                                                                         ancillary, userdata);
}

// A stream's drain: its callback is followed, to see what it is handed.
pa_operation* pa_stream_drain(pa_stream* stream, pa_stream_success_cb_t callback, void* userdata) {
    struct Asked {
        pa_stream_success_cb_t callback;
        void* userdata;
    };
    const auto answered = [](pa_stream* s, int success, void* asked) {
        const auto* original = static_cast<const Asked*>(asked);
        {
            std::lock_guard guard(witness().lock);
            witness().drainsAnswered.push_back(original->userdata);
        }
        if (original->callback) {
            original->callback(s, success, original->userdata);
        }
        delete original;
    };
    {
        std::lock_guard guard(witness().lock);
        ++witness().drainsAsked;
    }
    return real<pa_operation* (*)(pa_stream*, pa_stream_success_cb_t, void*)>("pa_stream_drain")(
        stream, answered, new Asked{callback, userdata});
}

} // extern "C"

namespace {

// Run as a child, this program is the application on its way out: it rings a few sounds through
// the process's player until one reaches the server, rings one more, and ends as main() does, the
// application object first and then exit().
const bool soundQuitRanAsChild = [] {
    if (!qEnvironmentVariableIsSet(soundQuitChild)) {
        return false;
    }
    // This runs before main(), perhaps before the sounds' resources have registered themselves.
    soundQuitResources();
    {
        int argc = 1;
        char name[] = "Quillmere";
        char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quillmere"));
        test::SoundServerEvents events;
        // Subscribed once a change of the sink is heard.
        const bool following = events.await("on sink #", [] {
            QProcess::execute(QStringLiteral("pactl"),
                              {QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                               QStringLiteral("toggle")});
        });
        for (NotificationSound sound :
             {NotificationSound::glass, NotificationSound::pop, NotificationSound::tink}) {
            NotificationSoundPlayer::shared().play(sound);
        }
        const bool played = following && events.await("'new' on sink-input");
        NotificationSoundPlayer::shared().play(NotificationSound::glass);
        std::fputs(!following ? "the server's events never came\n"
                   : played   ? "played\n"
                              : "no sound reached the server\n",
                   stdout);
        std::fflush(stdout);
    }
    std::exit(0);
}();

} // namespace

TEST(SoundPlayerLifetime, QuitRightAfterASoundEndsTheProcess) {
    test::PrivateSoundServer server({{QStringLiteral("speakers"), QStringLiteral("Speakers")}});
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(soundQuitChild), QStringLiteral("1"));
    environment.insert(QStringLiteral("PULSE_SERVER"), server.address());

    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForStarted(30000));
        // Generous: a busy machine; a process that spins at exit never ends.
        const bool ended = child.waitForFinished(60000);
        const QByteArray output = child.readAll();
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "the process hangs at exit\n" << output.toStdString();
        EXPECT_TRUE(output.contains("played")) << output.toStdString();
        EXPECT_FALSE(output.contains("torn down")) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    }
}

// A sound that goes while its stream drains is not called back: the server answers the pending
// drain before it confirms the stream's end, and that answer must not reach the sound.
TEST(SoundPlayerLifetime, ASoundGoneWhileItsStreamDrainsIsNotCalledBack) {
    test::PrivateSoundServer server({{QStringLiteral("speakers"), QStringLiteral("Speakers")}});
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    // A suspended sink plays nothing: the drain stays pending until the sound goes.
    ASSERT_TRUE(server.pactl(
        {QStringLiteral("suspend-sink"), QStringLiteral("speakers"), QStringLiteral("1")}));
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.address().toUtf8());
    const auto restore = qScopeGuard([&] {
        if (previous.isEmpty()) {
            qunsetenv("PULSE_SERVER");
        } else {
            qputenv("PULSE_SERVER", previous);
        }
    });
    const std::optional<QString> module =
        BundleResources::library(QString::fromLatin1(NotificationSoundPlayer::moduleFile));
    ASSERT_TRUE(module.has_value());
    // A second sound keeps the connection after the first one goes.
    const auto load = NotificationSoundPlayer::moduleLoader([&] { return module; });
    std::unique_ptr<NotificationSoundPlayer::Sound> keeper = load(QStringLiteral("Tink"));
    std::unique_ptr<NotificationSoundPlayer::Sound> sound = load(QStringLiteral("Pop"));
    ASSERT_TRUE(keeper && sound);
    const auto drains = [] {
        std::lock_guard guard(witness().lock);
        return std::pair(witness().drainsAsked, witness().drainsAnswered);
    };
    const int askedBefore = drains().first;
    const std::size_t answeredBefore = drains().second.size();

    sound->play();
    const QDeadlineTimer deadline(30000);
    while (drains().first == askedBefore && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    ASSERT_GT(drains().first, askedBefore) << "the sound never drained";
    void* const gone = sound.get();
    sound.reset();
    while (drains().second.size() == answeredBefore && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    const std::vector<void*> answered = drains().second;
    ASSERT_GT(answered.size(), answeredBefore) << "the pending drain was never answered";
    EXPECT_EQ(std::count(answered.begin() + answeredBefore, answered.end(), gone), 0)
        << "the drain's answer was handed the sound that had gone";
}
