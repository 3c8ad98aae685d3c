/*
 * Tests AppleScriptMediaSource, which polls media players through a scripting interface and parses
 * their tab-separated reply into NowPlayingInfo. It publishes through onUpdate only when the value
 * changes. FakePlayerScripting holds a reply per bundle ID and records every script run. Time
 * comes from ManualClock and FakeScheduler, so polls and the delayed re-read after a command
 * happen only when a test advances the scheduler. Static helpers build the poll and command
 * scripts and pick a player. The fixture tests cover start and stop, publication, error logging
 * and command routing.
 */
#include "FakePlayerScripting.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "MediaTestSupport.h"
#include "NotchCore/Media/AppleScriptMediaSource.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class ScriptingSource : public testing::Test {
protected:
    ScriptingSource() {
        // Every value passed to onUpdate, empty ones included, is appended, so tests can count
        // publications.
        source.onUpdate = [this](const std::optional<NowPlayingInfo>& value) {
            published << value;
        };
    }

    // This registers or replaces one player by bundle ID with its name and poll reply. The third
    // field, left empty here, is the error text used by the error-logging test.
    void run(const QString& bundleID, const QString& name, std::optional<QString> reply) {
        players->players[bundleID] = {name, std::move(reply), QString()};
    }

    // The clock starts at 5000, so capturedAt is a nonzero time. Members are built in order, so
    // the clock, scheduler and players exist before the source takes them.
    ManualClock clock{5000};
    FakeScheduler scheduler{clock};
    std::shared_ptr<FakePlayerScripting> players = std::make_shared<FakePlayerScripting>();
    AppleScriptMediaSource source{players, scheduler, clock};
    QList<std::optional<NowPlayingInfo>> published;
};

} // namespace

TEST(AppleScriptMediaSourceScripts, PollScriptIsTheFixedText) {
    // The reply is the state, then title, artist, album, duration and position, joined by tabs. A
    // player neither playing nor paused returns an empty text.
    EXPECT_EQ(AppleScriptMediaSource::pollScript(music),
              "tell application id \"com.apple.Music\"\n"
              "    set st to (player state as text)\n"
              "    if st is not \"playing\" and st is not \"paused\" then return \"\"\n"
              "    set t to name of current track\n"
              "    set a to artist of current track\n"
              "    set al to album of current track\n"
              "    set d to duration of current track\n"
              "    set p to player position\n"
              "    return st & \"\t\" & t & \"\t\" & a & \"\t\" & al & \"\t\" & (d as text) & "
              "\"\t\" & (p as text)\n"
              "end tell");
}

TEST(AppleScriptMediaSourceScripts, CommandScripts) {
    // Seek positions are written with at least one decimal, so 62 becomes 62.0. A NaN seek and
    // liking on Spotify have no script and give nullopt.
    const struct {
        QString player;
        MediaCommand command;
        std::optional<QString> script;
    } cases[] = {
        {music, MediaCommand::seek(62),
         "tell application id \"com.apple.Music\" to set player position to 62.0"},
        {spotify, MediaCommand::seek(12.25),
         "tell application id \"com.spotify.client\" to set player position to 12.25"},
        {music, MediaCommand::playPause(), "tell application id \"com.apple.Music\" to playpause"},
        {music, MediaCommand::next(), "tell application id \"com.apple.Music\" to next track"},
        {spotify, MediaCommand::previous(),
         "tell application id \"com.spotify.client\" to previous track"},
        {spotify, MediaCommand::toggleShuffle(),
         "tell application id \"com.spotify.client\" to set shuffling to not shuffling"},
        {music, MediaCommand::toggleLike(),
         "tell application id \"com.apple.Music\" to set favorited of current track to not "
         "(favorited of current track)"},
        {spotify, MediaCommand::toggleLike(), std::nullopt},
        {music, MediaCommand::seek(std::nan("")), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppleScriptMediaSource::commandScript(c.player, c.command), c.script);
    }
}

TEST(AppleScriptMediaSourceScripts, PicksThePlayingPlayerElseTheFirstKnown) {
    using States = std::vector<std::optional<QString>>;
    // pick returns the index of the first "playing" state, otherwise the index of the first state
    // present. All states absent, or an empty list, gives nullopt.
    EXPECT_EQ(AppleScriptMediaSource::pick(States{"paused", "playing"}), 1u);
    EXPECT_EQ(AppleScriptMediaSource::pick(States{"paused", "paused"}), 0u);
    EXPECT_EQ(AppleScriptMediaSource::pick(States{std::nullopt, "paused"}), 1u);
    EXPECT_EQ(AppleScriptMediaSource::pick(States{std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(AppleScriptMediaSource::pick(States{}), std::nullopt);
}

TEST_F(ScriptingSource, ChoosesThePlayerAndReadsItsReply) {
    // Music's duration is taken as seconds and Spotify's as milliseconds, as the 200.5 and 900
    // expectations show.
    run(music, "Музыка", FakePlayerScripting::reply("paused", "Slow", "200.5", "10"));
    run(spotify, "Spotify", FakePlayerScripting::reply("playing", "Fast", "900000", "61.7"));
    // start polls at once, so one value is published before any time passes.
    source.start();
    ASSERT_EQ(published.size(), 1);
    ASSERT_TRUE(published[0]);
    const NowPlayingInfo& info = *published[0];
    EXPECT_EQ(info.title, "Fast");
    EXPECT_EQ(info.artist, "Artist");
    EXPECT_EQ(info.album, "Album");
    EXPECT_EQ(info.appName, "Spotify");
    EXPECT_EQ(info.appBundleID, spotify);
    EXPECT_DOUBLE_EQ(info.duration, 900) << "milliseconds become seconds";
    EXPECT_DOUBLE_EQ(info.elapsed, 61.7) << "the position is not scaled";
    EXPECT_TRUE(info.isPlaying);
    EXPECT_FALSE(info.artworkData);
    EXPECT_EQ(info.capturedAt, clock.now());
    EXPECT_TRUE(source.isAvailable());

    // Both paused: the first player of the table wins.
    run(spotify, "Spotify", FakePlayerScripting::reply("paused", "Fast", "900000", "61.7"));
    // Two seconds reaches the next poll.
    scheduler.advance(2);
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published[1]->title, "Slow");
    EXPECT_DOUBLE_EQ(published[1]->duration, 200.5);
    EXPECT_FALSE(published[1]->isPlaying);
}

TEST_F(ScriptingSource, ReadsNumbersOnlyWithAFullStop) {
    // Only a plain decimal with a full stop counts. A comma, a leading space, empty text or words
    // give 0, while the exponent form 1e1 is read as 10.
    const struct {
        QString duration;
        QString position;
        double seconds;
        double elapsed;
    } cases[] = {
        {"245,5", "12,5", 0, 0}, {"245.5", "12.5", 245.5, 12.5}, {"", "abc", 0, 0},
        {" 10", "1e1", 0, 10},   {"missing value", "3", 0, 3},
    };
    for (const auto& c : cases) {
        // Reusing the fixture needs stop, clear and start in each case, so each case gets exactly
        // one fresh publication.
        run(music, "Музыка", FakePlayerScripting::reply("playing", "Song", c.duration, c.position));
        source.stop();
        published.clear();
        source.start();
        ASSERT_EQ(published.size(), 1);
        EXPECT_DOUBLE_EQ(published[0]->duration, c.seconds) << c.duration.toStdString();
        EXPECT_DOUBLE_EQ(published[0]->elapsed, c.elapsed) << c.position.toStdString();
    }
}

TEST_F(ScriptingSource, PublishesNothingPlayingWhenNoPlayerHasATrack) {
    const struct {
        QHash<QString, std::optional<QString>> replies;
        const char* why;
    } cases[] = {
        {{}, "no player runs"},
        {{{spotify, QString()}}, "the only player is stopped"},
        {{{music, "playing\tonly three\tparts"}}, "a reply of the wrong shape"},
        {{{music, std::nullopt}}, "a script without a text result"},
    };
    for (const auto& c : cases) {
        // Clearing the table removes the players from earlier cases, so the case with no replies
        // really has no player running.
        players->players.clear();
        for (auto it = c.replies.cbegin(); it != c.replies.cend(); ++it) {
            run(it.key(), "Player", *it);
        }
        source.stop();
        published.clear();
        source.start();
        ASSERT_EQ(published.size(), 1) << c.why;
        EXPECT_FALSE(published[0]) << c.why;
    }
}

TEST_F(ScriptingSource, LogsScriptErrorsAndTreatsThemAsNoReply) {
    MediaLog log;
    // A player with no reply and an error text means its script fails.
    players->players[music] = {"Музыка", std::nullopt, "Not authorized to send Apple events"};
    source.start();
    ASSERT_EQ(published.size(), 1);
    EXPECT_FALSE(published[0]);
    // MediaLog counts logged messages; each failed poll logs once.
    EXPECT_EQ(log.count("MPRIS: Not authorized to send Apple events"), 1);
    scheduler.advance(2);
    EXPECT_EQ(log.count("MPRIS: Not authorized to send Apple events"), 2)
        << "logged at each attempt";
    EXPECT_EQ(published.size(), 1) << "nothing playing is not published twice";
}

TEST_F(ScriptingSource, PublishesOnlyChangesUntilStopped) {
    run(music, "Музыка", FakePlayerScripting::reply("paused", "Song", "100", "10.2"));
    source.start();
    // Two more polls with identical paused values publish nothing.
    scheduler.advance(2);
    scheduler.advance(2);
    EXPECT_EQ(published.size(), 1) << "paused: one value";

    // Going from paused to playing changes the value, and 10.4 to 12.4 crosses into another
    // second, so each of these polls publishes.
    run(music, "Музыка", FakePlayerScripting::reply("playing", "Song", "100", "10.4"));
    scheduler.advance(2);
    run(music, "Музыка", FakePlayerScripting::reply("playing", "Song", "100", "12.4"));
    scheduler.advance(2);
    EXPECT_EQ(published.size(), 3) << "playing: each new whole second";

    source.start(); // already polling: no second timer
    // The single pending entry is the poll timer.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    source.stop();
    // stop cancels the poll timer.
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(10);
    EXPECT_EQ(published.size(), 3);
    source.start();
    EXPECT_EQ(published.size(), 4) << "a new start publishes its first value again";
    // The poll timer is scheduled with 0.5 s of tolerance.
    EXPECT_EQ(scheduler.lastTolerance(), 0.5);
}

TEST_F(ScriptingSource, SendsCommandsToTheChosenPlayerAndReadsItAgain) {
    run(music, "Музыка", FakePlayerScripting::reply("paused", "A", "100", "1"));
    run(spotify, "Spotify", FakePlayerScripting::reply("playing", "B", "100000", "1"));
    // Spotify is playing, so it becomes the chosen player.
    source.start();
    // Clearing drops the poll scripts from start, so only the command's script is checked.
    players->scripts.clear();
    source.send(MediaCommand::next());
    EXPECT_EQ(players->scripts,
              QStringList{"tell application id \"com.spotify.client\" to next track"});
    players->scripts.clear();
    // 0.29 s after the command nothing runs; at 0.3 s both players are polled again.
    scheduler.advance(0.29);
    EXPECT_TRUE(players->scripts.isEmpty());
    scheduler.advance(0.01);
    EXPECT_EQ(players->scripts.size(), 2) << "both players are read again 0.3 s later";

    players->scripts.clear();
    // Spotify has no like script, so send runs nothing and schedules no re-read.
    source.send(MediaCommand::toggleLike());
    scheduler.advance(0.5);
    EXPECT_TRUE(players->scripts.isEmpty()) << "liking on the second player: no script, no poll";
}

TEST_F(ScriptingSource, CommandsWithoutAChosenPlayer) {
    // Nothing polled yet: the first running player gets the command.
    run(spotify, "Spotify", QString());
    source.send(MediaCommand::playPause());
    EXPECT_EQ(players->scripts,
              QStringList{"tell application id \"com.spotify.client\" to playpause"});

    // This runs the re-read scheduled by the first command.
    scheduler.advance(1);
    players->players.clear();
    players->scripts.clear();
    // With no player left, the source reports itself unavailable. A command then runs no script
    // and schedules nothing.
    EXPECT_FALSE(source.isAvailable());
    source.send(MediaCommand::playPause());
    EXPECT_TRUE(players->scripts.isEmpty());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(ScriptingSource, ADelayedReadDoesNothingOnceStoppedOrGone) {
    run(music, "Музыка", FakePlayerScripting::reply("playing", "A", "100", "1"));
    {
        // A second source sharing the scheduler checks that delayed work is tied to that source's
        // lifetime.
        AppleScriptMediaSource shortLived(players, scheduler, clock);
        int calls = 0;
        shortLived.onUpdate = [&calls](const std::optional<NowPlayingInfo>&) { ++calls; };
        shortLived.start();
        shortLived.send(MediaCommand::next());
        shortLived.stop();
        // After stop, the delayed read does not publish, so calls stays at the one value from
        // start.
        scheduler.advance(1);
        EXPECT_EQ(calls, 1);
        // This leaves a poll timer and a delayed read pending when the source is destroyed at the
        // end of the block.
        shortLived.start();
        shortLived.send(MediaCommand::next());
    }
    scheduler.advance(5); // the source is gone: its timer and delayed read must not run
    // Reaching this line without a crash is the check.
    SUCCEED();
}
