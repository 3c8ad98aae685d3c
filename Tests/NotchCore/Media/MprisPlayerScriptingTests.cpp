// The scripting fallback's Linux runner against MPRIS players on a private session bus.
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "MediaTestSupport.h"
#include "NotchCore/Media/AppleScriptMediaSource.h"
#include "NotchCore/Media/MprisPlayerScripting.h"
#include "QtPrinters.h"
#include "TestMprisPlayer.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using OutcomeKind = PlayerScripting::Outcome::Kind;

namespace {

QVariantMap track(const QString& title, qlonglong lengthUs) {
    return {{"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/example/track/7"))},
            {"xesam:title", title},
            {"xesam:artist", QStringList{"Первый", "Второй"}},
            {"xesam:album", QStringLiteral("Альбом")},
            {"mpris:length", lengthUs}};
}

class MprisScripting : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning()) << "dbus-daemon is needed";
        runner = std::make_shared<MprisPlayerScripting>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("runner")));
    }
    void TearDown() override {
        runner.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("runner"));
    }

    std::unique_ptr<TestMprisPlayer> player(const QString& name, const QString& identity) {
        auto made = std::make_unique<TestMprisPlayer>(bus.address(), name, identity);
        EXPECT_TRUE(made->isRegistered());
        return made;
    }
    QString command(const QString& bundleID, const QString& text) {
        return QStringLiteral("tell application id \"") + bundleID + "\" to " + text;
    }

    PrivateBus bus;
    std::shared_ptr<MprisPlayerScripting> runner;
};

} // namespace

TEST_F(MprisScripting, FindsTheSupportedPlayersByBusName) {
    auto first = player("music", "Музыка");
    auto second = player("spotify.instance42", "");
    auto other = player("vlc", "Other");

    const auto found = runner->runningApplications(music);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].localizedName, "Музыка");
    EXPECT_EQ(found[0].bundleIdentifier, music);

    const auto instance = runner->runningApplications(spotify);
    ASSERT_EQ(instance.size(), 1u) << "an instance suffix still names the player";
    EXPECT_EQ(instance[0].localizedName,
              QFileInfo(QCoreApplication::applicationFilePath()).fileName())
        << "no identity: the name of the process behind the bus name";

    EXPECT_TRUE(runner->runningApplications("org.example.other").empty());
    second.reset();
    EXPECT_TRUE(runner->runningApplications(spotify).empty());
}

TEST_F(MprisScripting, AnswersThePollScriptInEachPlayersUnits) {
    auto musicPlayer = player("music", "Музыка");
    auto spotifyPlayer = player("spotify", "Spotify");
    musicPlayer->setMetadata(track("Имя\tс табуляцией", 138500000));
    musicPlayer->setPosition(62000000);
    spotifyPlayer->setStatus("Paused");
    spotifyPlayer->setMetadata(track("Long", 900000000));
    spotifyPlayer->setPosition(1500000);

    const auto musicReply = runner->run(AppleScriptMediaSource::pollScript(music));
    EXPECT_EQ(musicReply.kind, OutcomeKind::done);
    EXPECT_EQ(musicReply.reply,
              QString("playing\tИмя с табуляцией\tПервый, Второй\tАльбом\t138.5\t62.0"));

    const auto spotifyReply = runner->run(AppleScriptMediaSource::pollScript(spotify));
    EXPECT_EQ(spotifyReply.reply, QString("paused\tLong\tПервый, Второй\tАльбом\t900000.0\t1.5"))
        << "milliseconds for this player";

    spotifyPlayer->setStatus("Stopped");
    EXPECT_EQ(runner->run(AppleScriptMediaSource::pollScript(spotify)).reply, QString(""));
}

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
        const auto outcome = runner->run(command(music, c.text));
        EXPECT_EQ(outcome.kind, OutcomeKind::done) << c.text.toStdString();
        EXPECT_EQ(musicPlayer->calls().value(musicPlayer->calls().size() - 1), c.call);
    }

    // Without a track id the player is moved by the difference.
    QVariantMap noId = track("Song", 200000000);
    noId.remove("mpris:trackid");
    musicPlayer->setMetadata(noId);
    musicPlayer->setPosition(10000000);
    runner->run(command(music, "set player position to 30.0"));
    EXPECT_EQ(musicPlayer->calls().constLast(), "Seek 20000000");
}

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
        const auto outcome = runner->run(script);
        EXPECT_EQ(outcome.kind, OutcomeKind::failed) << script.toStdString();
        EXPECT_FALSE(outcome.error.isEmpty()) << script.toStdString();
    }
    EXPECT_EQ(musicPlayer->calls().size(), before);
}

TEST_F(MprisScripting, FeedsTheFallbackSource) {
    auto spotifyPlayer = player("spotify", "Spotify");
    spotifyPlayer->setMetadata(track("Через шину", 240000000));
    spotifyPlayer->setPosition(30000000);
    ManualClock clock(1000);
    FakeScheduler scheduler(clock);
    AppleScriptMediaSource source(runner, scheduler, clock);
    std::optional<NowPlayingInfo> shown;
    source.onUpdate = [&shown](const std::optional<NowPlayingInfo>& value) { shown = value; };
    EXPECT_TRUE(source.isAvailable());
    source.start();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Через шину");
    EXPECT_EQ(shown->appName, "Spotify");
    EXPECT_EQ(shown->appBundleID, spotify);
    EXPECT_DOUBLE_EQ(shown->duration, 240);
    EXPECT_DOUBLE_EQ(shown->elapsed, 30);
    EXPECT_TRUE(shown->isPlaying);

    source.send(MediaCommand::next());
    EXPECT_EQ(spotifyPlayer->calls().constLast(), "Next");
    source.stop();
}
