/*
 * Reads each bridge line with one reused simdjson parser and sorts it by its "type" field. Track
 * lines become a NowPlayingInfo built from their fields. Every track line goes through the artwork
 * cache (key plus bytes) before the title is checked, so the cache stays in step with the bridge
 * even for untitled lines. The application name comes from the injected process lookup, then gives
 * way to the player's own name or its desktop entry, whose name is looked up once per distinct
 * entry. `signature` flattens a record into pipe-joined text for spotting changes, and
 * `decodeBase64` decodes the artwork payload.
 */
#include "NotchCore/Media/BridgeLineDecoder.h"

#include "NotchCore/Media/DecimalText.h"
#include "NotchCore/Notifications/DesktopEntryNames.h"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double unixToReference = 978307200.0;

using simdjson::dom::element;
using simdjson::dom::object;

// Nothing when the key is absent. A key holding JSON null still yields an element, which the typed
// helpers below then reject.
std::optional<element> field(const object& from, std::string_view key) {
    element value;
    if (from.at_key(key).get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// Nothing unless the field exists and is a JSON string. A number or null under the key counts as
// missing.
std::optional<std::string_view> stringField(const object& from, std::string_view key) {
    std::string_view text;
    if (auto value = field(from, key);
        value && value->get_string().get(text) == simdjson::SUCCESS) {
        return text;
    }
    return std::nullopt;
}

// A JSON integer or floating number both read as double. A string such as "3" is not converted, so
// it counts as missing.
std::optional<double> numberField(const object& from, std::string_view key) {
    double number = 0;
    if (auto value = field(from, key);
        value && value->get_double().get(number) == simdjson::SUCCESS) {
        return number;
    }
    return std::nullopt;
}

// The length is passed explicitly because a string_view from simdjson is not null-terminated.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Built at compile time. Each character of the standard base64 alphabet maps to its 6-bit value
// 0..63, and every other byte, '=' included, maps to -1, so one sign test rejects a bad character.
constexpr std::array<signed char, 256> base64Table() {
    std::array<signed char, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    }
    return table;
}

} // namespace

BridgeLineDecoder::BridgeLineDecoder(ApplicationLookup application, std::function<Date()> now)
    : parser_(std::make_unique<simdjson::dom::parser>()), application_(std::move(application)),
      now_(std::move(now)) {}

BridgeLineDecoder::~BridgeLineDecoder() = default;

// Runs when a track line has no artwork key. The desktop-entry cache is kept.
void BridgeLineDecoder::reset() {
    artworkKey_.reset();
    artwork_.clear();
}

std::optional<QByteArray> BridgeLineDecoder::decodeBase64(std::string_view text) {
    // Plain pointers and a plain table keep the loop cheap even without optimisation.
    static constexpr std::array<signed char, 256> tableEntries = base64Table();
    const signed char* table = tableEntries.data();
    std::size_t length = text.size();
    std::size_t padding = 0;
    // At most two trailing '=' are stripped. With padding, the whole text must be a multiple of 4:
    // "QQ==" passes, "QQ=" fails, and unpadded "QQ" is accepted.
    while (padding < 2 && length > 0 && text[length - 1] == '=') {
        --length;
        ++padding;
    }
    if (padding > 0 && text.size() % 4 != 0) {
        return std::nullopt;
    }
    // A single leftover character carries only 6 bits, less than a byte, so lengths 5, 9, 13 and
    // so on are invalid.
    if (length % 4 == 1) {
        return std::nullopt;
    }
    // Each full group gives 3 bytes, and a trailing group of 2 or 3 characters gives 1 or 2 more.
    // For example, length 6 gives 3 + 1 = 4 bytes.
    QByteArray out(static_cast<qsizetype>(length / 4 * 3 + (length % 4 ? length % 4 - 1 : 0)),
                   Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    std::size_t o = 0;
    // Each group of four 6-bit values packs into 24 bits, which are split high to low into three
    // bytes.
    for (; i + 4 <= length; i += 4, o += 3) {
        const unsigned char* group = in + i;
        const int a = table[group[0]];
        const int b = table[group[1]];
        const int c = table[group[2]];
        const int d = table[group[3]];
        // The OR of the four values is negative exactly when one of them is -1. So any character
        // outside the alphabet, including a '=' left in the middle, fails the whole text.
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        const unsigned value =
            (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        unsigned char* target = bytes + o;
        target[0] = static_cast<unsigned char>(value >> 16);
        target[1] = static_cast<unsigned char>(value >> 8);
        target[2] = static_cast<unsigned char>(value);
    }
    // A tail of 2 or 3 characters yields 1 or 2 bytes, with the missing positions counted as zero.
    const std::size_t rest = length - i;
    if (rest > 0) {
        int values[3] = {0, 0, 0};
        for (std::size_t k = 0; k < rest; ++k) {
            values[k] = table[in[i + k]];
            if (values[k] < 0) {
                return std::nullopt;
            }
        }
        const unsigned value =
            (unsigned(values[0]) << 18) | (unsigned(values[1]) << 12) | (unsigned(values[2]) << 6);
        bytes[o++] = static_cast<unsigned char>(value >> 16);
        if (rest == 3) {
            bytes[o++] = static_cast<unsigned char>(value >> 8);
        }
    }
    return out;
}

// Every early return leaves the kind as ignored: an empty line, invalid JSON, a non-object root,
// or a missing or non-string "type". Unknown types are ignored too. A track line without a title
// also stays ignored, although its artwork has already been cached.
BridgeLineDecoder::Reading BridgeLineDecoder::read(const QByteArray& line) {
    Reading reading;
    if (line.isEmpty()) {
        return reading;
    }
    element document;
    if (parser_->parse(line.constData(), static_cast<std::size_t>(line.size())).get(document) !=
        simdjson::SUCCESS) {
        return reading;
    }
    object root;
    if (document.get_object().get(root) != simdjson::SUCCESS) {
        return reading;
    }
    const std::optional<std::string_view> type = stringField(root, "type");
    if (!type) {
        return reading;
    }
    if (*type == "idle") {
        reading.kind = Reading::Kind::idle;
    } else if (*type == "track") {
        reading.record = decode(root);
        if (reading.record) {
            reading.kind = Reading::Kind::track;
        }
    } else if (*type == "error") {
        reading.kind = Reading::Kind::error;
        const std::optional<std::string_view> reason = stringField(root, "reason");
        // An error line without a string reason still counts as an error, with "?" as its reason.
        reading.reason = reason ? toQString(*reason) : QStringLiteral("?");
    }
    return reading;
}

std::optional<NowPlayingInfo> BridgeLineDecoder::decode(const object& root) {
    // Artwork first: the cache follows every track line, whether or not it is shown.
    std::optional<QByteArray> artwork;
    // No key clears the cache. A key with decodable bytes replaces the cache. A key with missing
    // or bad bytes reuses the cached bytes only when the key matches; otherwise the record has no
    // artwork and the old cache stays.
    const std::optional<std::string_view> key = stringField(root, "artworkHash");
    if (!key) {
        reset();
    } else {
        const QString keyText = toQString(*key);
        std::optional<QByteArray> bytes;
        if (const std::optional<std::string_view> encoded = stringField(root, "artwork")) {
            bytes = decodeBase64(*encoded);
        }
        if (bytes) {
            artworkKey_ = keyText;
            artwork_ = *bytes;
            artwork = std::move(bytes);
        } else if (artworkKey_ && *artworkKey_ == keyText) {
            artwork = artwork_;
        }
    }

    const std::optional<std::string_view> title = stringField(root, "title");
    // An empty title counts as no title. The artwork cache was already updated above.
    if (!title || title->empty()) {
        return std::nullopt;
    }
    NowPlayingInfo info;
    info.title = toQString(*title);
    info.artist = toQString(stringField(root, "artist").value_or(std::string_view()));
    info.album = toQString(stringField(root, "album").value_or(std::string_view()));
    info.artworkData = std::move(artwork);
    bool playingFlag = false;
    if (auto playing = field(root, "playing")) {
        bool flag = false;
        playingFlag = playing->get_bool().get(flag) == simdjson::SUCCESS && flag;
    }
    // The track counts as playing when the rate is positive or the "playing" flag is true. A line
    // with neither reports paused.
    info.isPlaying = numberField(root, "rate").value_or(0) > 0 || playingFlag;
    const std::optional<double> timestamp = numberField(root, "timestamp");
    // A Unix timestamp is shifted to seconds since 2001-01-01, so 978307260 becomes 60. Without a
    // timestamp, the injected `now` is used.
    info.capturedAt = timestamp ? *timestamp - unixToReference : now_();

    // A process id is a whole number that fits 32 bits; anything else counts as missing.
    if (const std::optional<double> pid = numberField(root, "pid")) {
        // Fractions, zero, negatives and values above 2147483647 are skipped, so 1234.5 or -1
        // never reach the lookup.
        if (*pid == std::floor(*pid) && *pid > 0 && *pid <= std::numeric_limits<qint32>::max() &&
            application_) {
            if (auto app = application_(static_cast<qint64>(*pid))) {
                info.appName = app->localizedName;
                info.appBundleID = app->bundleIdentifier;
            }
        }
    }
    // The player's own name comes before its process's, which may be an interpreter's; then
    // the name of the desktop entry it gives. That entry also beats the one found for the
    // process.
    const QString entry =
        toQString(stringField(root, "desktopEntry").value_or(std::string_view())).trimmed();
    // Only a plain identifier counts as an entry, both for naming and as the bundle id. Otherwise
    // the values from the process lookup stand.
    const bool plainEntry = DesktopEntryNames::isPlainIdentifier(entry);
    const QString playerName =
        toQString(stringField(root, "playerName").value_or(std::string_view())).simplified();
    if (!playerName.isEmpty()) {
        info.appName = playerName;
    } else if (plainEntry) {
        // The name is looked up only when the entry differs from the last one seen, so repeated
        // lines from one player reuse `entryName_`. An entry without a name leaves the process
        // lookup's name in place.
        if (entry != entry_) {
            entry_ = entry;
            entryName_ = DesktopEntryNames::name(entry);
        }
        if (entryName_) {
            info.appName = *entryName_;
        }
    }
    if (plainEntry) {
        info.appBundleID = entry;
    }
    // A missing duration or elapsed time becomes 0.
    info.duration = numberField(root, "duration").value_or(0);
    info.elapsed = numberField(root, "elapsed").value_or(0);
    return info;
}

std::optional<QString> BridgeLineDecoder::signature(const std::optional<NowPlayingInfo>& value) {
    if (!value) {
        return std::nullopt;
    }
    // Elapsed time is rounded to whole seconds: 12.4 gives "12" and 12.6 gives "13", so records
    // that differ only in sub-second progress share a signature. Artwork counts only by its byte
    // size.
    return QStringList{value->title,
                       value->artist,
                       value->album,
                       DecimalText::shortest(value->duration),
                       value->isPlaying ? QStringLiteral("true") : QStringLiteral("false"),
                       DecimalText::fixed(value->elapsed, 0),
                       QString::number(value->artworkData ? value->artworkData->size() : 0)}
        .join(QLatin1Char('|'));
}

} // namespace quillmere
