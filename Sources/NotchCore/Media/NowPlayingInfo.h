#pragma once

#include "NotchCore/Support/Date.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere {

// What plays now: one reading of a now-playing source, copied freely along the media road.
struct NowPlayingInfo {
    QString title; // empty: no track
    QString artist;
    QString album;
    QString appName;                       // empty when the source names no application
    QString appBundleID;                   // empty when the source names no application
    std::optional<QByteArray> artworkData; // the encoded cover as the source delivered it
    double duration = 0;                   // seconds; 0 when unknown
    double elapsed = 0;                    // seconds, measured at `capturedAt`
    bool isPlaying = false;
    bool isShuffle = false; // no source reports it; the media controller keeps it
    bool isLiked = false;   // no source reports it; the media controller keeps it
    Date capturedAt = 0;

    bool hasTrack() const { return !title.isEmpty(); }

    // The play position at `now`: `elapsed` while paused (uncapped), else advanced by the time
    // since `capturedAt` and capped at a known duration.
    double projectedElapsed(Date now) const;

    // The position at `now` as a fraction of the duration, 0...1; 0 without a duration.
    double progress(Date now) const;

    // The sample track shown before anything plays and after the media module goes off. Built on
    // first use; its capture time is that moment, so its position keeps advancing.
    static const NowPlayingInfo& placeholder();

    friend bool operator==(const NowPlayingInfo&, const NowPlayingInfo&) = default;
};

} // namespace quillmere
