#pragma once

#include "NotchCore/Media/NowPlayingInfo.h"
#include "NotchCore/Media/ProcessInfo.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace simdjson::dom {
class parser;
class object;
} // namespace simdjson::dom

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
    ~BridgeLineDecoder();

    BridgeLineDecoder(const BridgeLineDecoder&) = delete;
    BridgeLineDecoder& operator=(const BridgeLineDecoder&) = delete;

    // Lines are untrusted: anything that is not a well-formed JSON object of a known type is
    // ignored.
    Reading read(const QByteArray& line);

    // What tells two published values apart: title, artist, album, duration, playing, whole
    // seconds of elapsed time and artwork size. Nothing for nothing playing.
    static std::optional<QString> signature(const std::optional<NowPlayingInfo>& value);

    // Forgets the cached artwork.
    void reset();

    // Strict standard base64 (padding optional, nothing else allowed); nothing when invalid.
    static std::optional<QByteArray> decodeBase64(std::string_view text);

private:
    // A track line's record; nothing when it has no title. Every track line goes through the
    // artwork cache first, titled or not, so a cover that arrived on a dropped line is kept.
    std::optional<NowPlayingInfo> decode(const simdjson::dom::object& object);

    std::unique_ptr<simdjson::dom::parser> parser_;
    ApplicationLookup application_;
    std::function<Date()> now_;
    // The last desktop entry a player named and that entry's name: read once per player.
    QString entry_;
    std::optional<QString> entryName_;
    std::optional<QString> artworkKey_;
    QByteArray artwork_;
};

} // namespace quillmere
