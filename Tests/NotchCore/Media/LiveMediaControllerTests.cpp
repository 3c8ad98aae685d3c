/*
 * Drives a LiveMediaController over the MediaModel fixture's manual clock and fake scheduler, with
 * one FakeSource as the primary bridge adapter and another as the fallback. Tests push readings
 * through each fake's deliver, move time with scheduler.advance, and then check several things:
 * which source the controller listens to, what reaches env.model, which source receives commands,
 * and what the media log category records. The fixture hands ownership of both fakes to the
 * controller but keeps raw pointers to them, so those pointers are valid only while controller
 * lives.
 */
#include "MediaModelFixture.h"
#include "MediaTestSupport.h"
#include "NotchCore/Media/LiveMediaController.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A source that delivers what the test says. A fallback source delivers `onStart` at once when
// it starts, as the scripting source polls at once.
class FakeSource final : public NowPlayingSource {
public:
    // Reports the flag the test sets; tests set available to true before a bridge delivery they
    // want treated as coming from a live bridge.
    bool isAvailable() const override { return available; }
    // Counts starts and, when both onStart and the controller's onUpdate are set, delivers onStart
    // synchronously inside start, so the controller has the fallback's first reading before start
    // returns.
    void start() override {
        ++starts;
        running = true;
        if (onStart && onUpdate) {
            onUpdate(*onStart);
        }
    }
    // Counts stops and clears running; it delivers nothing.
    void stop() override {
        ++stops;
        running = false;
    }
    // Records only the command's kind, so tests compare per-source ordered lists of kinds.
    void send(const MediaCommand& command) override { sent << command.kind; }
    // Calls onUpdate directly, so it needs the controller to have installed onUpdate first; an
    // empty std::function would throw bad_function_call.
    void deliver(const std::optional<NowPlayingInfo>& value) { onUpdate(value); }

    bool available = false;
    bool running = false;
    int starts = 0;
    int stops = 0;
    // The outer optional says whether start delivers anything at all; the inner one is the
    // reading, where nullopt means nothing playing.
    std::optional<std::optional<NowPlayingInfo>> onStart;
    QList<MediaCommand::Kind> sent;
};

// Fixed duration 200, elapsed 10 and capturedAt 700000000 (the fixture clock's default start), so
// calls differ only in title, playing state and artist, the fields the like tests compare.
NowPlayingInfo song(const QString& title, bool playing = true, const QString& artist = "Band") {
    NowPlayingInfo info;
    info.title = title;
    info.artist = artist;
    info.duration = 200;
    info.elapsed = 10;
    info.isPlaying = playing;
    info.capturedAt = 700000000;
    return info;
}

class Controller : public testing::Test {
protected:
    // The raw pointers are taken before the moves, because the unique_ptrs are empty afterwards;
    // the controller then owns both fakes.
    Controller() {
        auto a = std::make_unique<FakeSource>();
        auto f = std::make_unique<FakeSource>();
        adapter = a.get();
        fallback = f.get();
        controller = std::make_unique<LiveMediaController>(env.model, true, std::move(a),
                                                           std::move(f), env.scheduler, env.clock);
    }

    // Declared before controller, so the controller is destroyed first and the model, clock and
    // scheduler passed to it outlive it.
    MediaModel env;
    FakeSource* adapter;
    FakeSource* fallback;
    std::unique_ptr<LiveMediaController> controller;
};

} // namespace

// Covers all 16 combinations of the four flags, taken from the bits of the counter: bit 0
// answered, bit 1 alive, bit 2 allowed, bit 3 using. For example, bits = 4 (allowed only) expects
// true, while bits = 7 expects false because the bridge both answered and is alive.
TEST(LiveMediaControllerRule, NeedsFallbackOnlyWhenAllowedUnusedAndTheBridgeIsNotWell) {
    for (int bits = 0; bits < 16; ++bits) {
        const bool answered = bits & 1, alive = bits & 2, allowed = bits & 4, using_ = bits & 8;
        EXPECT_EQ(LiveMediaController::needsFallback(answered, alive, allowed, using_),
                  allowed && !using_ && !(answered && alive))
            << bits;
    }
}

// The bridge never delivers, so the watchdog starts the fallback at a deadline between 5.9 and 6
// seconds. The fallback's onStart reading is applied at once and also raises a media activity.
TEST_F(Controller, HandsOverToTheFallbackWhenTheBridgeIsSilentAndBack) {
    MediaLog log;
    fallback->onStart = std::optional<NowPlayingInfo>(song("From scripts"));
    controller->start();
    EXPECT_EQ(adapter->starts, 1);
    env.scheduler.advance(5.9);
    EXPECT_EQ(fallback->starts, 0);
    env.scheduler.advance(0.1);
    EXPECT_EQ(log.count("Мост плеера молчит — переходим на опрос MPRIS"), 1);
    EXPECT_TRUE(controller->usingFallback());
    EXPECT_EQ(env.model.nowPlaying().title, "From scripts") << "the first poll is applied";
    ASSERT_TRUE(env.model.activity());
    EXPECT_EQ(env.model.activity()->kind(), NotchActivity::Kind::media);

    // While the fallback is in use, commands sent through the model reach only the fallback.
    env.model.send(MediaCommand::next());
    EXPECT_EQ(fallback->sent, QList<MediaCommand::Kind>{MediaCommand::Kind::next});

    // The bridge answers while running: it takes over again with its value.
    adapter->available = true;
    // A delivery from a bridge marked available ends the fallback: the fallback is stopped once
    // and the bridge's reading replaces the scripted one.
    adapter->deliver(song("From the bridge"));
    EXPECT_EQ(log.count("Мост плеера снова отвечает"), 1);
    EXPECT_FALSE(controller->usingFallback());
    EXPECT_EQ(fallback->stops, 1);
    EXPECT_EQ(env.model.nowPlaying().title, "From the bridge");
    // The stopped fallback can still call onUpdate, but its reading is dropped.
    fallback->deliver(song("Late poll"));
    EXPECT_EQ(env.model.nowPlaying().title, "From the bridge") << "the stopped fallback is ignored";
    env.model.send(MediaCommand::previous());
    EXPECT_EQ(adapter->sent, QList<MediaCommand::Kind>{MediaCommand::Kind::previous});
}

// An available bridge that delivers before the deadline keeps the fallback from ever starting,
// even 10 seconds later.
TEST_F(Controller, KeepsTheBridgeThatAnsweredInTime) {
    controller->start();
    adapter->available = true;
    adapter->deliver(song("On time"));
    env.scheduler.advance(10);
    EXPECT_EQ(fallback->starts, 0);
    EXPECT_FALSE(controller->usingFallback());
    EXPECT_EQ(env.model.nowPlaying().title, "On time");
}

// Two nullopt deliveries from a bridge no longer available start the fallback and log the switch
// only once. The later watchdog check sees usingFallback and does not start it a second time.
TEST_F(Controller, ABridgeThatDiesMovesToTheFallbackOnce) {
    MediaLog log;
    controller->start();
    adapter->available = true;
    adapter->deliver(song("Playing"));
    fallback->onStart = std::optional<NowPlayingInfo>(song("Scripted"));
    adapter->available = false;
    adapter->deliver(std::nullopt); // the bridge's report after its child ended
    adapter->deliver(std::nullopt);
    EXPECT_EQ(log.count("Мост плеера больше не отвечает — переходим на опрос MPRIS"), 1);
    EXPECT_EQ(fallback->starts, 1);
    EXPECT_EQ(env.model.nowPlaying().title, "Scripted");
    env.scheduler.advance(10);
    EXPECT_EQ(fallback->starts, 1) << "the watchdog finds the fallback in use";
}

// With fallback disallowed, the watchdog never starts the fallback, and a reading from a bridge
// whose available is still false is shown anyway.
TEST_F(Controller, WithoutFallbackTheBridgeIsAlwaysListenedTo) {
    controller->setAllowsFallback(false);
    controller->start();
    env.scheduler.advance(10);
    adapter->deliver(song("Dead but shown"));
    EXPECT_EQ(fallback->starts, 0);
    EXPECT_EQ(env.model.nowPlaying().title, "Dead but shown");
}

// Like and shuffle are set locally by commands. Like survives a new reading only while title and
// artist match; after another artist appears it is dropped and does not return with the first
// track. Shuffle carries over across every reading here.
TEST_F(Controller, KeepsLikeForTheSameTrackAndShuffleAlways) {
    controller->start();
    adapter->available = true;
    adapter->deliver(song("One"));
    env.model.send(MediaCommand::toggleLike());
    env.model.send(MediaCommand::toggleShuffle());
    EXPECT_TRUE(env.model.nowPlaying().isLiked);
    EXPECT_TRUE(env.model.nowPlaying().isShuffle);

    NowPlayingInfo later = song("One");
    later.elapsed = 50;
    adapter->deliver(later);
    EXPECT_TRUE(env.model.nowPlaying().isLiked) << "same title and artist";
    adapter->deliver(song("One", true, "Other band"));
    EXPECT_FALSE(env.model.nowPlaying().isLiked) << "another artist";
    adapter->deliver(song("One"));
    EXPECT_FALSE(env.model.nowPlaying().isLiked) << "the mark does not come back";
    EXPECT_TRUE(env.model.nowPlaying().isShuffle);
}

// Commands change the shown state before any source answers. A seek to 30 sets elapsed to 30 and
// capturedAt to now, so 5 seconds later the projection is 35. playPause clears isPlaying but keeps
// the activity, next leaves the title, and all three commands still reach the adapter in order.
TEST_F(Controller, ShowsCommandsAtOnce) {
    controller->start();
    adapter->available = true;
    adapter->deliver(song("Track"));
    env.clock.advance(20);
    env.model.send(MediaCommand::seek(30));
    EXPECT_DOUBLE_EQ(env.model.nowPlaying().elapsed, 30);
    EXPECT_EQ(env.model.nowPlaying().capturedAt, env.clock.now());
    EXPECT_DOUBLE_EQ(env.model.nowPlaying().projectedElapsed(env.clock.now() + 5), 35);
    env.model.send(MediaCommand::playPause());
    EXPECT_FALSE(env.model.nowPlaying().isPlaying);
    ASSERT_TRUE(env.model.activity()) << "the activity waits for the source";
    env.model.send(MediaCommand::next());
    EXPECT_EQ(env.model.nowPlaying().title, "Track");
    EXPECT_EQ(adapter->sent,
              (QList<MediaCommand::Kind>{MediaCommand::Kind::seek, MediaCommand::Kind::playPause,
                                         MediaCommand::Kind::next}));
}

// A paused reading ends the activity. A nullopt reading empties the record, logs the empty track
// line, and stamps capturedAt with the clock at delivery, 3 seconds after the previous reading.
TEST_F(Controller, NothingPlayingEmptiesTheRecordAndEndsTheActivity) {
    MediaLog log;
    controller->start();
    adapter->available = true;
    adapter->deliver(song("Track"));
    ASSERT_TRUE(env.model.activity());
    adapter->deliver(song("Track", false));
    EXPECT_FALSE(env.model.activity()) << "paused: no activity";
    adapter->deliver(song("Track"));
    env.clock.advance(3);
    adapter->deliver(std::nullopt);
    EXPECT_EQ(log.count("Трек: — — —"), 1);
    EXPECT_FALSE(env.model.nowPlaying().hasTrack());
    EXPECT_EQ(env.model.nowPlaying().capturedAt, env.clock.now());
    EXPECT_FALSE(env.model.activity());
}

// stop stops each source once. After the controller is destroyed, a like command through the model
// changes nothing, and the scheduler is advanced past any deadline the controller had set.
TEST_F(Controller, AReleasedControllerIgnoresCommandsAndReadings) {
    controller->start();
    adapter->available = true;
    adapter->deliver(song("Before"));
    controller->stop();
    EXPECT_EQ(adapter->stops, 1);
    EXPECT_EQ(fallback->stops, 1);
    controller.reset();
    env.model.send(MediaCommand::toggleLike());
    EXPECT_FALSE(env.model.nowPlaying().isLiked);
    env.scheduler.advance(10);
}
