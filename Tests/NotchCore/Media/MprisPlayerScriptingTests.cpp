// The scripting fallback's Linux runner against MPRIS players on a private session bus.
#include "DBusMock.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "MediaTestSupport.h"
#include "NotchCore/Media/AppleScriptMediaSource.h"
#include "NotchCore/Media/MprisPlayerScripting.h"
#include "QtPrinters.h"
#include "Settles.h"
#include "TestMprisPlayer.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using OutcomeKind = PlayerScripting::Outcome::Kind;

namespace {

// lengthUs goes into mpris:length in microseconds; the track id path is fixed, and SetPosition
// calls name it.
QVariantMap track(const QString& title, qlonglong lengthUs) {
    return {{"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/example/track/7"))},
            {"xesam:title", title},
            {"xesam:artist", QStringList{"Первый", "Второй"}},
            {"xesam:album", QStringLiteral("Альбом")},
            {"mpris:length", lengthUs}};
}

// Each test gets a PrivateBus; the runner talks over its own named connection to it, which
// TearDown releases only after destroying the runner, so the next test can reuse the name.
class MprisScripting : public testing::Test {
protected:
    void SetUp() override {
        // Without a running private dbus-daemon the test stops here rather than using another bus.
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon is needed";
        runner = std::make_shared<MprisPlayerScripting>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("runner")));
    }
    void TearDown() override {
        runner.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("runner"));
    }

    // Uses EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    std::unique_ptr<TestMprisPlayer> player(const QString& name, const QString& identity) {
        auto made = std::make_unique<TestMprisPlayer>(bus.address(), name, identity);
        EXPECT_TRUE(made->isRegistered());
        return made;
    }
    // Runs `script` and turns the event loop until its outcome comes.
    PlayerScripting::Outcome outcome(const QString& script) {
        // The callback may run at once or later from the event loop; a missing outcome is turned
        // into a failure so callers can still inspect kind and error.
        std::optional<PlayerScripting::Outcome> outcome;
        runner->run(script, [&outcome](PlayerScripting::Outcome o) { outcome = std::move(o); });
        EXPECT_TRUE(settles([&outcome] { return outcome.has_value(); })) << script.toStdString();
        return outcome.value_or(PlayerScripting::Outcome::failure(QStringLiteral("no outcome")));
    }
    // Builds the tell application id "<bundle>" to <text> form that the runner parses for
    // commands.
    QString command(const QString& bundleID, const QString& text) {
        return QStringLiteral("tell application id \"") + bundleID + "\" to " + text;
    }

    PrivateBus bus;
    std::shared_ptr<MprisPlayerScripting> runner;
};

} // namespace

// Players are matched by bus name: music and a spotify name with an instance suffix count, while
// vlc does not. At first a player's name is this test executable's file name, because the player's
// identity is asked for without waiting. The real identity replaces it once it arrives, and an
// empty identity keeps the process name.
TEST_F(MprisScripting, FindsTheSupportedPlayersByBusName) {
    auto first = player("music", "Музыка");
    auto second = player("spotify.instance42", "");
    auto other = player("vlc", "Other");

    // The test players run inside this process, so the process behind each bus name is this
    // executable.
    const QString processName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const auto found = runner->runningApplications(music);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].localizedName, processName)
        << "the player's own name is asked for without waiting";
    EXPECT_EQ(found[0].bundleIdentifier, music);
    EXPECT_TRUE(settles([this] {
        const auto again = runner->runningApplications(music);
        return again.size() == 1 && again[0].localizedName == QStringLiteral("Музыка");
    })) << "the player's own name once it answered";

    const auto instance = runner->runningApplications(spotify);
    ASSERT_EQ(instance.size(), 1u) << "an instance suffix still names the player";
    // Once the player answered without a name, too: its answer to a later call comes after.
    outcome(AppleScriptMediaSource::pollScript(spotify));
    EXPECT_EQ(runner->runningApplications(spotify)[0].localizedName, processName)
        << "no identity: the name of the process behind the bus name";

    EXPECT_TRUE(runner->runningApplications("org.example.other").empty());
    // The bus drops a player's name once it has seen the player's connection close, which may
    // come after the player's end here: the list follows the bus, so the name's release is what
    // to wait for. The bus announces it before it answers any later question.
    bool released = false;
    // busNameFor gives the base bus name for an identifier; the suffix rebuilds the exact name the
    // second player claimed.
    const QString instanceName =
        MprisPlayerScripting::busNameFor(spotify) + QStringLiteral(".instance42");
    const QDBusConnection runnerBus(QStringLiteral("runner"));
    // The watch is set on the runner's own connection, so the release is seen in order with the
    // runner's later queries.
    QDBusServiceWatcher watcher(instanceName, runnerBus,
                                QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered,
                     [&released] { released = true; });
    // A question after the watch: once answered, the bus has taken the watch in.
    ASSERT_TRUE(runnerBus.interface()->isServiceRegistered(instanceName).value());
    // Destroying the player closes its connection; the bus then drops the name, which the watcher
    // reports.
    second.reset();
    ASSERT_TRUE(settles([&released] { return released; }));
    // After the release is announced, the runner's lookup no longer finds the player.
    EXPECT_TRUE(runner->runningApplications(spotify).empty());
}

// A poll reply is tab-separated: state, title, artists joined by ", ", album, duration, position.
// For music both times go from microseconds to seconds (138500000 to 138.5, 62000000 to 62.0). For
// spotify the length divides only by 1000 (900000000 to 900000.0), while the position still gives
// seconds (1500000 to 1.5). A tab inside the title becomes a space, and a stopped player replies
// with an empty string.
TEST_F(MprisScripting, AnswersThePollScriptInEachPlayersUnits) {
    auto musicPlayer = player("music", "Музыка");
    auto spotifyPlayer = player("spotify", "Spotify");
    musicPlayer->setMetadata(track("Имя\tс табуляцией", 138500000));
    musicPlayer->setPosition(62000000);
    spotifyPlayer->setStatus("Paused");
    spotifyPlayer->setMetadata(track("Long", 900000000));
    spotifyPlayer->setPosition(1500000);

    const auto musicReply = outcome(AppleScriptMediaSource::pollScript(music));
    EXPECT_EQ(musicReply.kind, OutcomeKind::done);
    EXPECT_EQ(musicReply.reply,
              QString("playing\tИмя с табуляцией\tПервый, Второй\tАльбом\t138.5\t62.0"));

    const auto spotifyReply = outcome(AppleScriptMediaSource::pollScript(spotify));
    EXPECT_EQ(spotifyReply.reply, QString("paused\tLong\tПервый, Второй\tАльбом\t900000.0\t1.5"))
        << "milliseconds for this player";

    spotifyPlayer->setStatus("Stopped");
    EXPECT_EQ(outcome(AppleScriptMediaSource::pollScript(spotify)).reply, QString(""));
}

// Each command text must yield one MPRIS call, checked as the last call the player recorded. The
// same shuffle text flips the current value, so two runs give true and then false. 62.5 seconds
// goes out as SetPosition with the track id and 62500000 microseconds.
TEST_F(MprisScripting, CarriesOutCommands) {
    auto musicPlayer = player("music", "Музыка");
    musicPlayer->setMetadata(track("Song", 200000000));
    const struct {
        QString text;
        QString call;
    } cases[] = {
        {"playpause", "PlayPause"},
        {"next track", "Next"},
        {"previous track", "Previous"},
        {"set player position to 62.5", "SetPosition /org/example/track/7 62500000"},
        {"set shuffling to not shuffling", "Shuffle=true"},
        {"set shuffling to not shuffling", "Shuffle=false"},
    };
    for (const auto& c : cases) {
        const auto answer = outcome(command(music, c.text));
        EXPECT_EQ(answer.kind, OutcomeKind::done) << c.text.toStdString();
        EXPECT_EQ(musicPlayer->calls().value(musicPlayer->calls().size() - 1), c.call);
    }

    // Without a track id the player is moved by the difference.
    QVariantMap noId = track("Song", 200000000);
    // Without mpris:trackid, SetPosition has no track to name, so moving from 10 to 30 seconds
    // becomes a relative Seek of 20000000 microseconds.
    noId.remove("mpris:trackid");
    musicPlayer->setMetadata(noId);
    musicPlayer->setPosition(10000000);
    outcome(command(music, "set player position to 30.0"));
    EXPECT_EQ(musicPlayer->calls().constLast(), "Seek 20000000");
}

// Each script must fail with a non-empty error. The cases are an unknown command, a position with
// a decimal comma, quit, a command and a poll for the spotify player that is not running, an
// unknown identifier, and a script not in the tell form.
TEST_F(MprisScripting, FailsWhatItCannotDo) {
    auto musicPlayer = player("music", "Музыка");
    const int before = static_cast<int>(musicPlayer->calls().size());
    const QString cases[] = {
        command(music, "set favorited of current track to not (favorited of current track)"),
        command(music, "set player position to 12,5"),
        command(music, "quit"),
        command(spotify, "playpause"), // not running
        AppleScriptMediaSource::pollScript(spotify),
        command("org.example.other", "playpause"),
        "display dialog \"hello\"",
    };
    for (const QString& script : cases) {
        const auto answer = outcome(script);
        EXPECT_EQ(answer.kind, OutcomeKind::failed) << script.toStdString();
        EXPECT_FALSE(answer.error.isEmpty()) << script.toStdString();
    }
    // Compared with the count taken before the cases, so any call reaching the running player
    // would show.
    EXPECT_EQ(musicPlayer->calls().size(), before);
}

// The fallback source runs over the MPRIS runner. Its poll on start yields a reading with the
// player's identity as appName and 240 and 30 seconds from the 240000000 and 30000000 set on the
// player. A next command then reaches the player as Next.
TEST_F(MprisScripting, FeedsTheFallbackSource) {
    auto spotifyPlayer = player("spotify", "Spotify");
    spotifyPlayer->setMetadata(track("Через шину", 240000000));
    spotifyPlayer->setPosition(30000000);
    // The source's clock and scheduler are manual; only the bus traffic needs the real event loop.
    ManualClock clock(1000);
    FakeScheduler scheduler(clock);
    AppleScriptMediaSource source(runner, scheduler, clock);
    std::optional<NowPlayingInfo> shown;
    source.onUpdate = [&shown](const std::optional<NowPlayingInfo>& value) { shown = value; };
    EXPECT_TRUE(source.isAvailable());
    source.start();
    ASSERT_TRUE(settles([&shown] { return shown.has_value(); }));
    EXPECT_EQ(shown->title, "Через шину");
    EXPECT_EQ(shown->appName, "Spotify");
    EXPECT_EQ(shown->appBundleID, spotify);
    EXPECT_DOUBLE_EQ(shown->duration, 240);
    EXPECT_DOUBLE_EQ(shown->elapsed, 30);
    EXPECT_TRUE(shown->isPlaying);

    source.send(MediaCommand::next());
    EXPECT_TRUE(settles([&] {
        const QStringList calls = spotifyPlayer->calls();
        return !calls.isEmpty() && calls.constLast() == "Next";
    }));
    source.stop();
}

// A player that does not answer holds up neither the fallback nor the event loop: its reply is
// taken whenever it comes.
TEST_F(MprisScripting, AHangingPlayerKeepsNoOneWaiting) {
    const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    // The mock claims the spotify player's bus name. Its first GetAll on the Properties interface
    // blocks until resume and then returns the dictionary built by the Python snippet.
    DBusMock hanging(bus.address(),
                     DBusMock::Object{QStringLiteral("org.mpris.MediaPlayer2.spotify"), path,
                                      QStringLiteral("org.mpris.MediaPlayer2.Player")});
    ASSERT_TRUE(hanging.isRunning()) << qPrintable(hanging.error());
    // An empty string from hangOnFirstCall means the hang was installed.
    ASSERT_EQ(hanging.hangOnFirstCall(
                  path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                  QStringLiteral("s"), QStringLiteral("a{sv}"),
                  QStringLiteral("ret = dbus.Dictionary({'PlaybackStatus': 'Playing', "
                                 "'Position': dbus.Int64(1500000), 'Metadata': dbus.Dictionary("
                                 "{'xesam:title': 'Late', 'mpris:length': dbus.Int64(240000000)}, "
                                 "signature='sv')}, signature='sv')\n")),
              QString());
    // Longer than any test: only the player's answer can end the call.
    constexpr int patientMs = 10 * 60 * 1000;
    const QString name = QStringLiteral("patient-runner");
    {
        // A runner on its own connection name, with patientMs passed so the call cannot time out
        // during the test; it is destroyed at the end of the scope, before its connection is
        // released.
        MprisPlayerScripting patient(QDBusConnection::connectToBus(bus.address(), name), patientMs);
        ASSERT_EQ(patient.runningApplications(spotify).size(), 1u);
        std::optional<PlayerScripting::Outcome> answer;
        patient.run(AppleScriptMediaSource::pollScript(spotify),
                    [&answer](PlayerScripting::Outcome o) { answer = std::move(o); });
        // isStopped turning true shows the poll has reached the player and is blocked there.
        ASSERT_TRUE(settles([&hanging] { return hanging.isStopped(); }))
            << "the player was never asked";
        bool turned = false;
        // A zero-delay timer that fires shows the event loop keeps turning while the call is
        // pending.
        QTimer::singleShot(0, [&turned] { turned = true; });
        EXPECT_TRUE(settles([&turned] { return turned; }));
        EXPECT_TRUE(hanging.isStopped());
        EXPECT_FALSE(answer) << "answered without the player";

        // After resume, the late reply is parsed like any poll reply. Missing artist and album
        // give empty fields, length 240000000 gives 240000.0, and position 1500000 gives 1.5.
        hanging.resume();
        EXPECT_TRUE(settles([&answer] { return answer.has_value(); }))
            << "the player's late answer was dropped";
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, OutcomeKind::done) << qPrintable(answer->error);
        EXPECT_EQ(answer->reply, QString("playing\tLate\t\t\t240000.0\t1.5"));
    }
    QDBusConnection::disconnectFromBus(name);
}
