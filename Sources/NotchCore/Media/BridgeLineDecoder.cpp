#include "NotchCore/Media/BridgeLineDecoder.h"

#include "NotchCore/Media/DecimalText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace quillmere {

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double unixToReference = 978307200.0;

} // namespace

BridgeLineDecoder::BridgeLineDecoder(ApplicationLookup application, std::function<Date()> now)
    : application_(std::move(application)), now_(std::move(now)) {}

void BridgeLineDecoder::reset() {
    artworkKey_.reset();
    artwork_.clear();
}

BridgeLineDecoder::Reading BridgeLineDecoder::read(const QByteArray& line) {
    Reading reading;
    if (line.isEmpty()) {
        return reading;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return reading;
    }
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString()) {
        return reading;
    }
    const QString kind = type.toString();
    if (kind == QLatin1String("idle")) {
        reading.kind = Reading::Kind::idle;
    } else if (kind == QLatin1String("track")) {
        reading.record = decode(object);
        if (reading.record) {
            reading.kind = Reading::Kind::track;
        }
    } else if (kind == QLatin1String("error")) {
        reading.kind = Reading::Kind::error;
        const QJsonValue reason = object.value(QLatin1String("reason"));
        reading.reason = reason.isString() ? reason.toString() : QStringLiteral("?");
    }
    return reading;
}

std::optional<NowPlayingInfo> BridgeLineDecoder::decode(const QJsonObject& object) {
    // Artwork first: the cache follows every track line, whether or not it is shown.
    std::optional<QByteArray> artwork;
    const QJsonValue key = object.value(QLatin1String("artworkHash"));
    if (!key.isString()) {
        reset();
    } else {
        const QJsonValue encoded = object.value(QLatin1String("artwork"));
        std::optional<QByteArray> bytes;
        if (encoded.isString()) {
            auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                bytes = std::move(decoded.decoded);
            }
        }
        if (bytes) {
            artworkKey_ = key.toString();
            artwork_ = *bytes;
            artwork = std::move(*bytes);
        } else if (artworkKey_ && *artworkKey_ == key.toString()) {
            artwork = artwork_;
        }
    }

    const QJsonValue title = object.value(QLatin1String("title"));
    if (!title.isString() || title.toString().isEmpty()) {
        return std::nullopt;
    }
    NowPlayingInfo info;
    info.title = title.toString();
    info.artist = object.value(QLatin1String("artist")).toString();
    info.album = object.value(QLatin1String("album")).toString();
    info.artworkData = std::move(artwork);
    info.isPlaying = object.value(QLatin1String("rate")).toDouble() > 0 ||
                     object.value(QLatin1String("playing")) == QJsonValue(true);
    const QJsonValue timestamp = object.value(QLatin1String("timestamp"));
    info.capturedAt = timestamp.isDouble() ? timestamp.toDouble() - unixToReference : now_();

    // A process id is a whole number that fits 32 bits; anything else counts as missing.
    const QJsonValue pid = object.value(QLatin1String("pid"));
    if (pid.isDouble()) {
        const double number = pid.toDouble();
        if (number == std::floor(number) && number > 0 &&
            number <= std::numeric_limits<qint32>::max() && application_) {
            if (auto app = application_(static_cast<qint64>(number))) {
                info.appName = app->localizedName;
                info.appBundleID = app->bundleIdentifier;
            }
        }
    }
    info.duration = object.value(QLatin1String("duration")).toDouble(0);
    info.elapsed = object.value(QLatin1String("elapsed")).toDouble(0);
    return info;
}

std::optional<QString> BridgeLineDecoder::signature(const std::optional<NowPlayingInfo>& value) {
    if (!value) {
        return std::nullopt;
    }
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
