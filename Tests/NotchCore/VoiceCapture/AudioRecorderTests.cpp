// The microphone recorder against a private sound server: a pipe source the test feeds (the
// server reads it only while a recording runs) and a 48 kHz null sink whose monitor never stops.
#include "ManualClock.h"
#include "PipeSource.h"
#include "PrivateSoundServer.h"
#include "QtPrinters.h"

#include "NotchCore/Voice/AudioRecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Upper bound for every wait, because the sound server and the pipe feed run asynchronously to the
// test.
constexpr int generousMs = 30000;

// Polls the condition every 5 ms until it holds or the deadline passes. With processEvents false
// the event loop is not run, so queued recorder signals stay pending, which the stale-chunk test
// relies on.
template <typename Condition> bool waitUntil(Condition condition, bool processEvents = true) {
    const QDeadlineTimer deadline(generousMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        if (processEvents) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QThread::msleep(5);
    }
    return true;
}

// Each test gets its own sound server, with the pipe source set as the default and a mono 48 kHz
// null sink named room. The recorder callbacks append into the fields below.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        ASSERT_TRUE(pipe.isLoaded());
        // The sink's monitor, room.monitor, keeps delivering samples without being fed; the cap
        // test records from it.
        ASSERT_TRUE(server.pactl(
            {"load-module", "module-null-sink", "sink_name=room", "rate=48000", "channels=1"}));
        useSource(pipe.name());
    }
    void useSource(const QString& name) { ASSERT_TRUE(server.pactl({"set-default-source", name})); }

    // Puts `count` samples at 48 kHz of a 440 Hz tone into the pipe source.
    void feed(int count, float amplitude) { ASSERT_TRUE(pipe.feed(count, amplitude)); }

    // Builds a recorder on the manual clock with an optional sample cap, and wires its three
    // callbacks to the lists so that assertions can read what was emitted.
    std::unique_ptr<AudioRecorder> recorder(std::size_t limit = AudioRecorder::maxSamples) {
        auto made = std::make_unique<AudioRecorder>(clock, server.address(), limit);
        made->onChunk = [this](const std::vector<float>& chunk) { chunks.push_back(chunk); };
        made->onLevel = [this](float level) { levels.append(level); };
        made->onLimit = [this] { ++limits; };
        return made;
    }

    PrivateSoundServer server{QList<std::pair<QString, QString>>()};
    PipeSource pipe{server};
    // Time moves only when a test advances it, which is how level throttling is checked.
    ManualClock clock;
    std::vector<std::vector<float>> chunks;
    QList<float> levels;
    int limits = 0;
};

} // namespace

// 48000 samples at 48 kHz is one second of tone, enough for at least six full chunks, each exactly
// chunkSamples long. While the clock stands still only one level is reported, and moving it past
// levelInterval allows exactly one more. The stored peak of a 0.5 tone comes out near 0.5, and a
// second stop returns nothing.
TEST_F(RecorderTest, ChunksOfTheFixedSizeWithThrottledLevels) {
    auto mic = recorder();
    ASSERT_EQ(mic->start(), std::nullopt);
    EXPECT_TRUE(mic->isRecording());
    // A second start neither fails nor empties the store.
    EXPECT_EQ(mic->start(), std::nullopt);
    feed(48000, 0.5f);
    ASSERT_TRUE(waitUntil([&] { return chunks.size() >= 6; }));
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.size(), AudioRecorder::chunkSamples);
    }
    // The clock stood still: only the first chunk reported a level.
    ASSERT_EQ(levels.size(), 1);
    EXPECT_GT(levels.first(), 0.7f);
    const std::size_t seen = chunks.size();
    clock.advance(AudioRecorder::levelInterval + 0.01);
    feed(12000, 0.5f);
    ASSERT_TRUE(waitUntil([&] { return chunks.size() > seen; }));
    EXPECT_EQ(levels.size(), 2);

    const std::vector<float> samples = mic->stop();
    EXPECT_FALSE(mic->isRecording());
    // stop may also return a partial tail that no chunk delivered yet, so only a lower bound is
    // checked.
    EXPECT_GE(samples.size(), chunks.size() * AudioRecorder::chunkSamples);
    EXPECT_NEAR(AudioRecorder::peak(samples), 0.5f, 0.05f);
    EXPECT_TRUE(mic->stop().empty());
}

// The monitor source never stops, so ten chunks pass the 8000-sample cap. onLimit fires once,
// later chunks still arrive, and stop returns exactly 8000 samples.
TEST_F(RecorderTest, CapReportedOnceAndStoreCut) {
    useSource(QStringLiteral("room.monitor"));
    auto mic = recorder(8000);
    ASSERT_EQ(mic->start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return chunks.size() >= 10; }));
    EXPECT_EQ(limits, 1);
    // Chunks past the cap still arrive.
    EXPECT_GT(chunks.size() * AudioRecorder::chunkSamples, 8000u);
    EXPECT_EQ(mic->stop().size(), 8000u);
}

// Stops and restarts while chunks and the limit signal of the first recording are still queued.
// Once the loop runs, none of them may reach the callbacks during the new recording. The cap of
// 2000 makes the overflow happen before the stop.
TEST_F(RecorderTest, ChunksOfAnEndedRecordingNeverReachTheNextOne) {
    auto mic = recorder(2000);
    ASSERT_EQ(mic->start(), std::nullopt);
    feed(12000, 0.5f);
    // Without running the event loop, the chunks and the overflow wait in the queue.
    ASSERT_TRUE(waitUntil([&] { return mic->storedSamples() >= 2000; }, false));
    mic->stop();
    ASSERT_EQ(mic->start(), std::nullopt);
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(chunks.empty());
    EXPECT_EQ(limits, 0);
    EXPECT_TRUE(mic->isRecording());
    mic->stop();
}

// Destroys the recorder mid-recording and then drains the event loop. Reaching SUCCEED means
// nothing crashed or hung.
TEST_F(RecorderTest, ReleasedWhileRecording) {
    auto mic = recorder();
    ASSERT_EQ(mic->start(), std::nullopt);
    feed(4800, 0.5f);
    mic.reset();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    SUCCEED();
}

// start reports captureFailed both for an address with no server and for a running server given no
// source. The recorder then stays stopped, and stop returns an empty buffer.
TEST(RecorderErrors, NoServerOrNoSource) {
    ManualClock clock;
    {
        AudioRecorder mic(clock, QStringLiteral("unix:/nonexistent/quillmere-test"));
        EXPECT_EQ(mic.start(), VoiceError::captureFailed);
        EXPECT_FALSE(mic.isRecording());
    }
    PrivateSoundServer empty{QList<std::pair<QString, QString>>()};
    ASSERT_TRUE(empty.isRunning()) << empty.error().toStdString();
    AudioRecorder mic(clock, empty.address());
    EXPECT_EQ(mic.start(), VoiceError::captureFailed);
    EXPECT_FALSE(mic.isRecording());
    EXPECT_TRUE(mic.stop().empty());
}

// rms and peak skip non-finite samples, so {NaN, 0.5, -0.5} gives 0.5 for both. Peak is capped at
// 1 while rms is not, so {inf, -2} gives rms 2 and peak 1. Empty input gives 0.
TEST(AudioMeasures, Table) {
    const float nan = std::nanf("");
    const struct {
        std::vector<float> samples;
        float rms;
        float peak;
    } cases[] = {
        {{}, 0, 0},
        {{0, 0, 0}, 0, 0},
        {{nan, 0.5f, -0.5f}, 0.5f, 0.5f},
        {{INFINITY, -2.0f}, 2.0f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(AudioRecorder::rms(c.samples), c.rms);
        EXPECT_FLOAT_EQ(AudioRecorder::peak(c.samples), c.peak);
    }
    // The values fit 20·log10(rms) against the floor, divided by minus the floor and clamped to
    // 0..1. For example, 0.5 is about -6.02 dB, giving (60 - 6.02) / 60 ≈ 0.8997, and 10^-1.5 is
    // -30 dB, giving 0.5. A NaN floor and a zero, negative or NaN rms all give 0.
    const struct {
        float rms;
        float floor;
        float level;
    } levels[] = {
        {1, -60, 1},
        {0.0005f, -60, 0},
        {0.5f, -60, 0.8996f},
        {std::pow(10.0f, -1.5f), -60, 0.5f},
        {0, -60, 0},
        {nan, -60, 0},
        {2, 0, 1},
        {0.5f, 0, 0},
        {0.5f, nan, 0},
        {-1, -60, 0},
    };
    for (const auto& l : levels) {
        EXPECT_NEAR(AudioRecorder::level(l.rms, l.floor), l.level, 1e-3) << l.rms << " " << l.floor;
    }
    // isSilent is true when the largest magnitude is strictly below the threshold. Empty input is
    // silent for 0.01 but not for 0, and a sample of exactly 0.01 is not silent.
    EXPECT_TRUE(AudioRecorder::isSilent({}, 0.01f));
    EXPECT_FALSE(AudioRecorder::isSilent({}, 0));
    EXPECT_FALSE(AudioRecorder::isSilent({0.01f}, 0.01f));
    EXPECT_TRUE(AudioRecorder::isSilent({0.0099f, -0.0099f}, 0.01f));
    // seconds divides the sample count by the rate, so 24000 at 16000 gives 1.5. A zero rate gives
    // 0 instead of dividing.
    EXPECT_DOUBLE_EQ(AudioRecorder::seconds(24000, 16000), 1.5);
    EXPECT_EQ(AudioRecorder::seconds(10, 0), 0);
}

// append returns whether the limit was reached. Six of ten fit and return false; the next six are
// cut to fill the store to ten and return true. Further appends keep returning true without
// growing the store, and take empties it.
TEST(SampleStoreRules, AppendWithinTheLimit) {
    SampleStore store;
    const std::vector<float> chunk(6, 0.1f);
    EXPECT_FALSE(store.append(chunk.data(), chunk.size(), 10));
    EXPECT_TRUE(store.append(chunk.data(), chunk.size(), 10));
    EXPECT_EQ(store.size(), 10u);
    EXPECT_TRUE(store.append(chunk.data(), chunk.size(), 10));
    EXPECT_EQ(store.take().size(), 10u);
    EXPECT_EQ(store.size(), 0u);
}
