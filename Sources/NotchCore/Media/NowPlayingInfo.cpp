/*
 * Derives the play position and its fraction from the time passed since a reading was captured,
 * and builds the sample reading once, on first use.
 */
#include "NotchCore/Media/NowPlayingInfo.h"

#include "NotchCore/Support/SystemClock.h"

#include <algorithm>

namespace quillmere {

double NowPlayingInfo::projectedElapsed(Date now) const {
    if (!isPlaying) {
        return elapsed;
    }
    // Example: elapsed 62 captured 10 seconds before `now` gives 72; a duration of 0 means
    // unknown, so nothing caps the sum.
    const double projected = elapsed + (now - capturedAt);
    if (duration > 0 && duration < projected) {
        return duration;
    }
    return projected;
}

double NowPlayingInfo::progress(Date now) const {
    // Written so that a NaN duration also gives 0.
    if (!(duration > 0)) {
        return 0;
    }
    // Unlike projectedElapsed, the ratio is clamped to 0...1, so a negative elapsed or a clock
    // earlier than `capturedAt` gives 0.
    const double position = isPlaying ? std::min(duration, elapsed + (now - capturedAt)) : elapsed;
    const double fraction = position / duration;
    if (fraction < 0) {
        return 0;
    }
    if (fraction > 1) {
        return 1;
    }
    return fraction;
}

const NowPlayingInfo& NowPlayingInfo::placeholder() {
    static const NowPlayingInfo sample = [] {
        NowPlayingInfo out;
        out.title = QStringLiteral("Halo");
        out.artist = QStringLiteral("KOVARI");
        out.album = QStringLiteral("Halo");
        out.appName = QStringLiteral("Music");
        out.appBundleID = QStringLiteral("com.apple.Music");
        out.duration = 138;
        out.elapsed = 62;
        out.isPlaying = true;
        out.isShuffle = false;
        out.isLiked = true;
        out.capturedAt = SystemClock::shared().now();
        return out;
    }();
    return sample;
}

} // namespace quillmere
