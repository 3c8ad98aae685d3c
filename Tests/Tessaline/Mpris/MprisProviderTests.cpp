// The MPRIS now-playing provider against a private session bus with test players.
#include "Platform/MediaRemote/MediaRemote.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "TestPlayer.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

using namespace quillmere::test;

namespace {

// Runs the Qt event loop (the test players answer on it) until `done` or the time is up.
template <typename Condition> bool pumpUntil(Condition done, int timeoutMs = 5000) {
    // The condition is checked before each round, so one that is already true returns at once,
    // even with a zero timeout.
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each round handles pending events for at most 5 ms and then sleeps 1 ms, so the loop
        // does not busy-spin while answers arrive on other threads. A false return means the
        // deadline passed first, for example after the default 5000 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A dbus-daemon of the test's own and the provider opened as the bridge opens it.
class MprisEnvironment : public testing::Environment {
public:
    // SetUp runs once, before the first test. A failed assertion here stops SetUp before the
    // provider is loaded.
    void SetUp() override {
        // Made here rather than at static start-up, once the application object exists.
        bus = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus->isRunning()) << bus->error().toStdString();
        address = bus->address();
        // The address is exported before dlopen, so the provider loaded next and every TestPlayer
        // see the private daemon as their session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here with
        // dlerror's text rather than in the middle of a test.
        handle = dlopen(MPRIS_PROVIDER, RTLD_NOW);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override { bus.reset(); }

    // Looks up an exported provider symbol and casts it to the caller's function-pointer type.
    // dlsym gives null for an absent symbol, and the cast does not check the signature.
    template <typename Function> Function function(const char* name) {
        return reinterpret_cast<Function>(dlsym(handle, name));
    }

    // Owns the daemon for the whole run; it is created in SetUp and destroyed in TearDown.
    std::unique_ptr<PrivateBus> bus;
    // Kept so each TestPlayer and the perl child connect to the same daemon.
    QString address;
    // The provider's dlopen handle, read by function() and by the notification-name lookups.
    void* handle = nullptr;
};

// Registered during static initialisation, so googletest owns the object and calls SetUp before
// any test runs. The typed pointer gives the tests the bus address and the provider handle.
MprisEnvironment* environment =
    static_cast<MprisEnvironment*>(testing::AddGlobalTestEnvironment(new MprisEnvironment));

// Holds whatever the provider answered.
struct Answers {
    // Guards `info` and `infoArrived` together, because the answer callbacks run on a global
    // dispatch queue while the main thread polls the flags.
    std::mutex lock;
    bool infoArrived = false;
    CFDictionaryRef info = nullptr;
    // The pid and playing answers are single values, so atomics are enough. -1 marks "not answered
    // yet", which keeps it distinct from a real answer of 0.
    std::atomic<bool> pidArrived{false};
    std::atomic<int32_t> pid{-1};
    std::atomic<bool> playingArrived{false};
    std::atomic<int> playing{-1};
    ~Answers() { CFRelease(info); }
};

// Retains the dictionary so it stays usable after the callback returns. The flag is set under the
// same lock, so a poller never sees the flag without the value.
void infoAnswered(void* context, CFDictionaryRef info) {
    auto* answers = static_cast<Answers*>(context);
    std::lock_guard<std::mutex> guard(answers->lock);
    answers->info = static_cast<CFDictionaryRef>(CFRetain(info));
    answers->infoArrived = true;
}

// The value is stored before the flag, and both are sequentially consistent atomics, so a reader
// that sees pidArrived also sees pid.
void pidAnswered(void* context, int32_t pid) {
    auto* answers = static_cast<Answers*>(context);
    answers->pid = pid;
    answers->pidArrived = true;
}

// The provider's 0 or 1 is widened to int, which leaves -1 free to mean "no answer".
void playingAnswered(void* context, unsigned char playing) {
    auto* answers = static_cast<Answers*>(context);
    answers->playing = playing;
    answers->playingArrived = true;
}

// This is a concurrent global queue, so the three answers may arrive on different threads and in
// any order; that is why Answers uses a lock and atomics.
dispatch_queue_t answerQueue() {
    return dispatch_get_global_queue(QOS_CLASS_UTILITY, 0);
}

// Asks the provider for everything a snapshot reads.
std::unique_ptr<Answers> ask() {
    // Heap-allocated so the address handed to the provider as context stays fixed while the
    // unique_ptr is moved out to the caller.
    auto answers = std::make_unique<Answers>();
    environment->function<MRMediaRemoteGetNowPlayingInfoFunction>(MR_GET_NOW_PLAYING_INFO)(
        answerQueue(), answers.get(), infoAnswered);
    environment->function<MRMediaRemoteGetNowPlayingApplicationPIDFunction>(
        MR_GET_NOW_PLAYING_APPLICATION_PID)(answerQueue(), answers.get(), pidAnswered);
    environment->function<MRMediaRemoteGetNowPlayingApplicationIsPlayingFunction>(
        MR_GET_NOW_PLAYING_APPLICATION_IS_PLAYING)(answerQueue(), answers.get(), playingAnswered);
    Answers* raw = answers.get();
    // EXPECT rather than ASSERT, so after a timeout the caller still receives the Answers. Any
    // field that was not answered keeps null or -1.
    EXPECT_TRUE(pumpUntil([raw] {
        std::lock_guard<std::mutex> guard(raw->lock);
        return raw->infoArrived && raw->pidArrived && raw->playingArrived;
    }));
    return answers;
}

// Builds the key the way CFSTR does, so lookups match the provider's keys by content. A missing
// key and a non-string value both give an empty QString, so a check against "" cannot tell them
// apart.
QString stringAt(CFDictionaryRef info, const char* key) {
    auto value =
        static_cast<CFStringRef>(CFDictionaryGetValue(info, __CFStringMakeConstantString(key)));
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) {
        return QString();
    }
    return QString::fromUtf8(CFStringGetCStringPtr(value, kCFStringEncodingUTF8));
}

// Gives nullopt when the key is missing or when CFNumberGetValue reports that the value could not
// be read exactly as a double. A comparison with 138.0 then fails instead of passing on a default
// 0.
std::optional<double> numberAt(CFDictionaryRef info, const char* key) {
    auto value =
        static_cast<CFNumberRef>(CFDictionaryGetValue(info, __CFStringMakeConstantString(key)));
    double number = 0;
    if (value == nullptr || !CFNumberGetValue(value, kCFNumberDoubleType, &number)) {
        return std::nullopt;
    }
    return number;
}

// Copies the artwork bytes out. A missing key gives an empty array, the same as zero-length
// artwork, so the artwork test expects size 0 in both cases.
QByteArray artworkAt(CFDictionaryRef info) {
    auto value = static_cast<CFDataRef>(
        CFDictionaryGetValue(info, __CFStringMakeConstantString(MR_INFO_ARTWORK_DATA)));
    if (value == nullptr) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(value)),
                      CFDataGetLength(value));
}

// mpris:length is in microseconds, so 138000000 is the 138.0 s expected as duration. The two
// artists come back joined as "First, Second". The path /track/7 is expected as the content item
// identifier and inside SetPosition calls.
QVariantMap trackMetadata(const QString& title) {
    return {
        {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/track/7"))},
        {"xesam:title", title},
        {"xesam:artist", QStringList{"First", "Second"}},
        {"xesam:album", "Album"},
        {"mpris:length", qlonglong(138000000)},
    };
}

TEST(MprisProvider, DescribesThePlayingPlayersTrack) {
    QTemporaryDir folder;
    // An 8-byte header plus 5000 filler bytes, 5008 in all, far below the size limit exercised by
    // the artwork test.
    const QByteArray cover = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, 'c');
    // The space in the name becomes %20 in the fully encoded URL, so the provider must decode the
    // URL to find the file.
    const QString coverPath = folder.filePath("cover art.png");
    QFile file(coverPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cover);
    file.close();

    TestPlayer player(environment->address, "first");
    ASSERT_TRUE(player.isRegistered());
    QVariantMap metadata = trackMetadata("Halo");
    metadata["mpris:artUrl"] = QUrl::fromLocalFile(coverPath).toString(QUrl::FullyEncoded);
    player.setMetadata(metadata);
    // 61500000 µs is the 61.5 s expected as elapsed time.
    player.setPosition(61500000);

    // There is no setStatus call: a new TestPlayer reports "Playing", which is why rate 1.0 and
    // playing 1 are expected below.
    std::unique_ptr<Answers> answers = ask();
    ASSERT_NE(answers->info, nullptr);
    EXPECT_EQ(stringAt(answers->info, MR_INFO_TITLE), "Halo");
    EXPECT_EQ(stringAt(answers->info, MR_INFO_ARTIST), "First, Second");
    EXPECT_EQ(stringAt(answers->info, MR_INFO_ALBUM), "Album");
    EXPECT_EQ(stringAt(answers->info, MR_INFO_CONTENT_ITEM_IDENTIFIER), "/track/7");
    EXPECT_EQ(numberAt(answers->info, MR_INFO_DURATION), 138.0);
    EXPECT_EQ(numberAt(answers->info, MR_INFO_ELAPSED_TIME), 61.5);
    EXPECT_EQ(numberAt(answers->info, MR_INFO_PLAYBACK_RATE), 1.0);
    EXPECT_EQ(artworkAt(answers->info), cover);
    auto timestamp =
        static_cast<CFDateRef>(CFDictionaryGetValue(answers->info, CFSTR(MR_INFO_TIMESTAMP)));
    ASSERT_NE(timestamp, nullptr);
    // The timestamp is compared with the current CF time, with 5 s of slack for the round trip
    // through the bus.
    EXPECT_NEAR(CFDateGetAbsoluteTime(timestamp), CFAbsoluteTimeGetCurrent(), 5);
    // The player runs inside this test process, so the pid reported for it is the test's own.
    EXPECT_EQ(answers->pid.load(), static_cast<int32_t>(QCoreApplication::applicationPid()));
    EXPECT_EQ(answers->playing.load(), 1);

    EXPECT_EQ(stringAt(answers->info, MR_INFO_PLAYER_NAME), "") << "the player gave no name";

    // A player that names itself: its name and desktop entry travel with the track.
    player.setName("Тихий плеер", "org.example.Quiet");
    answers = ask();
    ASSERT_NE(answers->info, nullptr);
    EXPECT_EQ(stringAt(answers->info, MR_INFO_PLAYER_NAME), "Тихий плеер");
    EXPECT_EQ(stringAt(answers->info, MR_INFO_PLAYER_DESKTOP_ENTRY), "org.example.Quiet");

    // Paused: still the now-playing track, standing still.
    player.setStatus("Paused");
    answers = ask();
    ASSERT_NE(answers->info, nullptr);
    EXPECT_EQ(numberAt(answers->info, MR_INFO_PLAYBACK_RATE), 0.0);
    EXPECT_EQ(answers->playing.load(), 0);
}

TEST(MprisProvider, NothingPlaysWithoutAPlayerOrWhenItStopped) {
    // No player is registered yet. A pid and playing state of 0, rather than the -1 defaults, also
    // show that the provider did answer.
    std::unique_ptr<Answers> answers = ask();
    EXPECT_EQ(answers->info, nullptr);
    EXPECT_EQ(answers->pid.load(), 0);
    EXPECT_EQ(answers->playing.load(), 0);

    TestPlayer player(environment->address, "stopped");
    player.setMetadata(trackMetadata("Halo"));
    // A stopped player that still holds a track counts as nothing playing.
    player.setStatus("Stopped");
    answers = ask();
    EXPECT_EQ(answers->info, nullptr);
    EXPECT_EQ(answers->pid.load(), 0);
}

TEST(MprisProvider, PrefersThePlayerThatPlays) {
    // Whichever of the two plays, in either order of their names.
    TestPlayer first(environment->address, "a_player");
    TestPlayer second(environment->address, "b_player");
    for (TestPlayer* playing : {&first, &second}) {
        TestPlayer* paused = playing == &first ? &second : &first;
        playing->setStatus("Playing");
        playing->setMetadata(trackMetadata("Playing one"));
        paused->setStatus("Paused");
        paused->setMetadata(trackMetadata("Paused one"));
        // Both players' status and track are set afresh on every pass, so nothing left from the
        // previous pass decides the answer.
        std::unique_ptr<Answers> answers = ask();
        ASSERT_NE(answers->info, nullptr);
        EXPECT_EQ(stringAt(answers->info, MR_INFO_TITLE), "Playing one");
    }
}

TEST(MprisProvider, ReadsArtworkOnlyFromABoundedLocalFile) {
    QTemporaryDir folder;
    // Writes `size` bytes under `name` and returns the fully encoded file URL, so names with a
    // space or ß reach the provider percent-encoded.
    const auto write = [&folder](const QString& name, qsizetype size) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'a'));
        return QUrl::fromLocalFile(folder.filePath(name)).toString(QUrl::FullyEncoded);
    };
    struct Case {
        QString url;
        qsizetype bytes; // 0: no artwork
    };
    // 4 * 1024 * 1024 = 4194304 bytes is read in full, while 4194305 gives nothing. Empty files,
    // missing paths, folders, remote schemes and a file URL naming another host also give no
    // artwork.
    const Case cases[] = {
        {write("small.png", 100), 100},
        {write("ß name.png", 10), 10},
        {write("limit.png", 4 * 1024 * 1024), 4 * 1024 * 1024},
        {write("huge.png", 4 * 1024 * 1024 + 1), 0},
        {write("empty.png", 0), 0},
        {QUrl::fromLocalFile(folder.filePath("missing.png")).toString(), 0},
        {QUrl::fromLocalFile(folder.path()).toString(), 0}, // a folder
        {"https://example.invalid/cover.png", 0},
        {"file://otherhost/cover.png", 0},
    };
    // One player serves every case. Its metadata is replaced before each ask, so each answer
    // reflects only that case's URL.
    TestPlayer player(environment->address, "artwork");
    for (const Case& c : cases) {
        // Tags any failure with the URL under test.
        SCOPED_TRACE(c.url.toStdString());
        QVariantMap metadata = trackMetadata("Halo");
        metadata["mpris:artUrl"] = c.url;
        player.setMetadata(metadata);
        std::unique_ptr<Answers> answers = ask();
        ASSERT_NE(answers->info, nullptr);
        EXPECT_EQ(artworkAt(answers->info).size(), c.bytes);
    }
}

TEST(MprisProvider, CarriesCommandsToThePlayer) {
    TestPlayer player(environment->address, "commands");
    player.setMetadata(trackMetadata("Halo"));
    player.setPosition(5000000);
    // Both entry points are looked up once. The commands return no answer, so results are observed
    // on the player.
    const auto send = environment->function<MRMediaRemoteSendCommandFunction>(MR_SEND_COMMAND);
    const auto seek =
        environment->function<MRMediaRemoteSetElapsedTimeFunction>(MR_SET_ELAPSED_TIME);
    struct Case {
        std::function<void()> command;
        QString call; // empty: nothing reaches the player
    };
    // The cases run in order against one player, so each cycling result depends on the state the
    // previous case left. Shuffle starts false, then goes true, then false again. LoopStatus
    // starts at None, then steps to Playlist, Track and back to None. seek(12.5) becomes 12.5 ×
    // 1000000 = 12500000 µs, a negative target becomes 0, and NaN sends nothing.
    const Case cases[] = {
        {[&] { send(MRMediaRemoteCommandPlay, nullptr); }, "Play"},
        {[&] { send(MRMediaRemoteCommandPause, nullptr); }, "Pause"},
        {[&] { send(MRMediaRemoteCommandTogglePlayPause, nullptr); }, "PlayPause"},
        {[&] { send(MRMediaRemoteCommandNextTrack, nullptr); }, "Next"},
        {[&] { send(MRMediaRemoteCommandPreviousTrack, nullptr); }, "Previous"},
        {[&] { send(MRMediaRemoteCommandAdvanceShuffleMode, nullptr); }, "Shuffle=true"},
        {[&] { send(MRMediaRemoteCommandAdvanceShuffleMode, nullptr); }, "Shuffle=false"},
        {[&] { send(MRMediaRemoteCommandAdvanceRepeatMode, nullptr); }, "LoopStatus=Playlist"},
        {[&] { send(MRMediaRemoteCommandAdvanceRepeatMode, nullptr); }, "LoopStatus=Track"},
        {[&] { send(MRMediaRemoteCommandAdvanceRepeatMode, nullptr); }, "LoopStatus=None"},
        {[&] { send(MRMediaRemoteCommandLikeTrack, nullptr); }, ""},
        {[&] { send(MRMediaRemoteCommandDislikeTrack, nullptr); }, ""},
        {[&] { seek(12.5); }, "SetPosition /track/7 12500000"},
        {[&] { seek(-3); }, "SetPosition /track/7 0"},
        {[&] { seek(NAN); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        // Cleared before each case, so a call left over from an earlier case cannot satisfy this
        // one.
        player.calls.clear();
        c.command();
        if (c.call.isEmpty()) {
            // A read queued after the command has been answered: the command is done too.
            ask();
            EXPECT_TRUE(player.calls.isEmpty()) << player.calls.join(", ").toStdString();
        } else {
            // Waits only for the first call; the equality check that follows also fails if the
            // command produced more than one.
            EXPECT_TRUE(pumpUntil([&] { return !player.calls.isEmpty(); }));
            EXPECT_EQ(player.calls, QStringList{c.call});
        }
    }

    // Without a track id the position is reached by a relative seek.
    QVariantMap metadata = trackMetadata("Halo");
    // Without a track id, SetPosition has no track to name.
    metadata.remove("mpris:trackid");
    player.setMetadata(metadata);
    player.calls.clear();
    // The position is 5000000 µs (5 s), so reaching 12.5 s takes a relative Seek of 12.5 − 5 = 7.5
    // s, which is 7500000 µs.
    seek(12.5);
    EXPECT_TRUE(pumpUntil([&] { return !player.calls.isEmpty(); }));
    EXPECT_EQ(player.calls, QStringList{"Seek 7500000"});
}

// Counters for the provider's three notifications. They are never reset, so each check compares
// either with zero or with a value read earlier.
std::atomic<int> infoChanges{0};
std::atomic<int> playingChanges{0};
std::atomic<int> applicationChanges{0};

// Sorts each notification by comparing its name by content with the expected names, and ignores
// any name it does not know.
void countNotification(CFNotificationCenterRef, void*, CFNotificationName name, const void*,
                       CFDictionaryRef) {
    if (CFEqual(name, CFSTR(MR_INFO_DID_CHANGE))) {
        ++infoChanges;
    } else if (CFEqual(name, CFSTR(MR_IS_PLAYING_DID_CHANGE))) {
        ++playingChanges;
    } else if (CFEqual(name, CFSTR(MR_APPLICATION_DID_CHANGE))) {
        ++applicationChanges;
    }
}

TEST(MprisProvider, PostsTheFrameworkNotificationsWhenPlayersChange) {
    // &infoChanges serves only as the observer token that the removal at the end matches. The null
    // name and object let every notification on the local center reach countNotification.
    CFNotificationCenterAddObserver(CFNotificationCenterGetLocalCenter(), &infoChanges,
                                    countNotification, nullptr, nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    // Starts the provider's listening; its notifications arrive through the local center observed
    // above.
    environment->function<MRMediaRemoteRegisterForNowPlayingNotificationsFunction>(
        MR_REGISTER_FOR_NOTIFICATIONS)(answerQueue());
    // Each notification name is exported as a CFStringRef variable, so dlsym yields the variable's
    // address and the name is read through it. A missing symbol gives null.
    auto names = [](const char* symbol) {
        auto* slot = static_cast<CFStringRef*>(dlsym(environment->handle, symbol));
        return slot != nullptr ? *slot : nullptr;
    };
    EXPECT_TRUE(CFEqual(names(MR_INFO_DID_CHANGE), CFSTR(MR_INFO_DID_CHANGE)));
    EXPECT_TRUE(CFEqual(names(MR_IS_PLAYING_DID_CHANGE), CFSTR(MR_IS_PLAYING_DID_CHANGE)));
    EXPECT_TRUE(CFEqual(names(MR_APPLICATION_DID_CHANGE), CFSTR(MR_APPLICATION_DID_CHANGE)));
    QThread::msleep(200); // the listener subscribes on its own connection

    // A player appearing on the bus is expected to be reported as an application change.
    auto player = std::make_unique<TestPlayer>(environment->address, "notifying");
    EXPECT_TRUE(pumpUntil([] { return applicationChanges.load() > 0; }));

    // The status is stored before it is announced, because announce sends only the map it is
    // given. A pause is expected to produce both a playing change and an info change.
    player->setStatus("Paused");
    player->announce({{"PlaybackStatus", "Paused"}});
    EXPECT_TRUE(pumpUntil([] { return playingChanges.load() > 0 && infoChanges.load() > 0; }));

    // The counters only grow, so this check needs the count taken before the metadata change.
    const int infoBefore = infoChanges.load();
    player->setMetadata(trackMetadata("Next one"));
    player->announce({{"Metadata", player->metadata()}});
    EXPECT_TRUE(pumpUntil([&] { return infoChanges.load() > infoBefore; }));

    // Destroying the TestPlayer closes its connection and drops its bus name, which is expected to
    // count as another application change.
    const int applicationBefore = applicationChanges.load();
    player.reset(); // the player quits
    EXPECT_TRUE(pumpUntil([&] { return applicationChanges.load() > applicationBefore; }));
    // Removes the observer so the counters stop changing once this test ends.
    CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetLocalCenter(), &infoChanges);
}

TEST(MprisProvider, TheBridgeReportsTheTrackThroughPerl) {
    TestPlayer player(environment->address, "bridge");
    player.setMetadata(trackMetadata("Through perl"));

    // The child receives the provider path and the private bus address through its environment, so
    // it talks to the same daemon and the same test player.
    QProcess perl;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("QUILLMERE_NOWPLAYING_FRAMEWORK", MPRIS_PROVIDER);
    variables.insert("DBUS_SESSION_BUS_ADDRESS", environment->address);
    perl.setProcessEnvironment(variables);
    perl.start("/usr/bin/perl", {BRIDGE_SCRIPT, TESSALINE_LIBRARY});
    ASSERT_TRUE(perl.waitForStarted());
    // Waits for one full line and parses it as JSON. A line that is not a JSON object gives an
    // empty object, so the field checks then fail.
    const auto nextObject = [&perl] {
        EXPECT_TRUE(pumpUntil([&perl] { return perl.canReadLine(); }));
        return QJsonDocument::fromJson(perl.readLine()).object();
    };
    EXPECT_EQ(nextObject()["type"], "ready");
    const QJsonObject track = nextObject();
    EXPECT_EQ(track["type"], "track");
    EXPECT_EQ(track["title"], "Through perl");
    EXPECT_EQ(track["artist"], "First, Second");
    EXPECT_EQ(track["duration"], 138.0);
    // The player is in this process, so the bridge reports the test's own pid, compared as a
    // 64-bit JSON number.
    EXPECT_EQ(track["pid"], static_cast<qint64>(QCoreApplication::applicationPid()));
    EXPECT_EQ(track["playing"], true);

    // A command reaches the player, and the change it announces comes back as a new line.
    perl.write("next\n");
    // "next" must arrive at the player as a Next call before the new track is announced.
    EXPECT_TRUE(pumpUntil([&player] { return player.calls.contains("Next"); }));
    player.setMetadata(trackMetadata("After next"));
    player.announce({{"Metadata", player.metadata()}});
    QJsonObject after;
    // Reads every available line and keeps only the last, because other lines may come before the
    // new track. It waits until that last line names "After next".
    EXPECT_TRUE(pumpUntil([&] {
        while (perl.canReadLine()) {
            after = QJsonDocument::fromJson(perl.readLine()).object();
        }
        return after["title"] == "After next";
    }));

    perl.write("quit\n");
    // "quit" is expected to end the child by itself with exit code 0.
    EXPECT_TRUE(pumpUntil([&perl] { return perl.state() == QProcess::NotRunning; }));
    EXPECT_EQ(perl.exitCode(), 0);
}

} // namespace
