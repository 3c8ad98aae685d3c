/*
 * Checks how NowPlayingInfo projects a track's position and progress from its capture time, when
 * it counts as having a track, how equality treats artwork, and that the shared placeholder is
 * built once. Each table case starts from `track`, so its `at` time is read against a capture time
 * of 1000.
 */
#include "NotchCore/Media/NowPlayingInfo.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;

namespace {

// Builds a titled track captured at time 1000 unless told otherwise. At 1030, a playing track that
// started at 60 therefore projects to 60 + 30 = 90.
NowPlayingInfo track(double elapsed, double duration, bool playing, Date capturedAt = 1000) {
    NowPlayingInfo info;
    info.title = QStringLiteral("Song");
    info.elapsed = elapsed;
    info.duration = duration;
    info.isPlaying = playing;
    info.capturedAt = capturedAt;
    return info;
}

} // namespace

// A playing track projects to elapsed plus the time since capture, capped at a positive duration:
// 130 + 10 = 140 is capped to 138. Progress is that position over the duration, at most 1, and 0
// when there is no usable duration.
TEST(NowPlayingInfo, ProjectsThePositionAndProgress) {
    const struct {
        NowPlayingInfo info;
        Date at;
        double projected;
        double progress;
        const char* why;
    } cases[] = {
        {track(150, 138, false), 2000, 150, 1, "paused keeps elapsed uncapped; progress capped"},
        {track(62, 138, false), 2000, 62, 62.0 / 138, "paused ignores the time passed"},
        {track(130, 138, true), 1010, 138, 1, "playing is capped at the duration"},
        {track(100, 0, true), 1500, 600, 0, "no duration: no cap and no progress"},
        {track(60, 120, true), 1030, 90, 0.75, "playing advances"},
        {track(10, 120, true), 980, -10, 0, "a time before the capture projects backwards"},
        {track(10, std::nan(""), true), 1010, 20, 0, "a NaN duration has no progress"},
    };
    // Each expectation carries the case's `why`, so a failure names the row that broke.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.info.projectedElapsed(c.at), c.projected) << c.why;
        EXPECT_DOUBLE_EQ(c.info.progress(c.at), c.progress) << c.why;
    }
}

// Only the title decides `hasTrack`: an artist with no title still reports no track.
TEST(NowPlayingInfo, HasATrackOnlyWithATitle) {
    NowPlayingInfo info = track(10, 100, true);
    EXPECT_TRUE(info.hasTrack());
    info.title.clear();
    info.artist = QStringLiteral("Artist");
    EXPECT_FALSE(info.hasTrack());
}

// Artwork is compared first by presence, then byte by byte. Assigning an empty byte array makes it
// present, so it differs from the absent artwork that `track` leaves.
TEST(NowPlayingInfo, ComparesArtworkByPresenceAndBytes) {
    NowPlayingInfo a = track(10, 100, true);
    NowPlayingInfo b = a;
    EXPECT_EQ(a, b);
    b.artworkData = QByteArray();
    EXPECT_NE(a, b) << "absent and present (even empty) artwork differ";
    a.artworkData = QByteArray("\x89PNG", 4);
    b.artworkData = QByteArray("\x89PNG", 4);
    EXPECT_EQ(a, b);
    b.artworkData = QByteArray("\x89PNX", 4);
    EXPECT_NE(a, b);
}

// `placeholder` hands back the same object every time, so its capture time stays fixed after the
// first call.
TEST(NowPlayingInfo, PlaceholderIsBuiltOnceAndKeepsItsCaptureTime) {
    const NowPlayingInfo& first = NowPlayingInfo::placeholder();
    const NowPlayingInfo& second = NowPlayingInfo::placeholder();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.capturedAt, second.capturedAt);
    EXPECT_EQ(first.title, QStringLiteral("Halo"));
    EXPECT_EQ(first.artist, QStringLiteral("KOVARI"));
    EXPECT_TRUE(first.isPlaying);
    EXPECT_TRUE(first.isLiked);
    EXPECT_FALSE(first.artworkData);
    // Its position advances from 62 s and stops at the end of the track.
    EXPECT_DOUBLE_EQ(first.projectedElapsed(first.capturedAt + 10), 72);
    // A thousand seconds on, the projection stops at the 138-second duration instead of reaching
    // 1062.
    EXPECT_DOUBLE_EQ(first.projectedElapsed(first.capturedAt + 1000), 138);
}
