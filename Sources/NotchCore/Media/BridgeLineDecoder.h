#pragma once

#include "NotchCore/Media/NowPlayingInfo.h"
#include "NotchCore/Media/ProcessInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

// Turns the JSON lines of the bridge process into readings: a track, nothing playing, an error
// report, or nothing worth acting on. Keeps the last artwork received in full under its change
// key, because the bridge sends the bytes only when the artwork changes.
class BridgeLineDecoder {
public:
    using ApplicationLookup = std::function<std::optional<RunningApplication>(qint64 pid)>;

    struct Reading {
        enum class Kind { ignored, idle, track, error };
        Kind kind = Kind::ignored;
        std::optional<NowPlayingInfo> record; // for `track`
        QString reason;                       // for `error`: the reported reason, or "?"
    };

    // `now` gives the capture time of a line without a timestamp.
    BridgeLineDecoder(ApplicationLookup application, std::function<Date()> now);

    Reading read(const QByteArray& line);

    // A track line's record; nothing when it has no title. Every track line goes through the
    // artwork cache first, titled or not, so a cover that arrived on a dropped line is kept.
    std::optional<NowPlayingInfo> decode(const QJsonObject& object);

    // What tells two published values apart: title, artist, album, duration, playing, whole
    // seconds of elapsed time and artwork size. Nothing for nothing playing.
    static std::optional<QString> signature(const std::optional<NowPlayingInfo>& value);

    // Forgets the cached artwork.
    void reset();

private:
    ApplicationLookup application_;
    std::function<Date()> now_;
    std::optional<QString> artworkKey_;
    QByteArray artwork_;
};

} // namespace quillmere
