/*
 * Turns cover bytes into one backdrop colour. color() looks the bytes' key up in a process-wide
 * hash; on a miss it decodes a small sample, takes its mean with average(), darkens it with
 * deepen(), stores the result and returns it. Absent or empty bytes give fallback() at once and
 * never touch the cache.
 */
#include "NotchUI/Standby/ArtworkTint.h"

#include "NotchUI/Components/Artwork.h"

#include <QHash>
#include <QImage>

#include <algorithm>

namespace quillmere {

namespace {

// A function-local static, so the hash is built on first use and shared by every caller; nothing
// locks it.
QHash<qint64, QColor>& cache() {
    static QHash<qint64, QColor> entries;
    return entries;
}

} // namespace

QColor ArtworkTint::fallback() {
    return QColor::fromRgbF(0.09f, 0.08f, 0.16f, 1);
}

qint64 ArtworkTint::key(const QByteArray& data) {
    qint64 sum = 0;
    // Only the head is summed, so covers with the same first 64 bytes and the same length share
    // one entry.
    const qsizetype head = std::min<qsizetype>(64, data.size());
    for (qsizetype i = 0; i < head; ++i) {
        sum += static_cast<unsigned char>(data[i]);
    }
    return sum + 31 * qint64(data.size());
}

std::optional<QColor> ArtworkTint::average(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    quint64 red = 0, green = 0, blue = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            red += qRed(line[x]);
            green += qGreen(line[x]);
            blue += qBlue(line[x]);
        }
    }
    // Divides by 255 per pixel to get 0...1: a 32×32 all-white sample sums 1024×255 per channel
    // and gives 1.0.
    const double count = double(pixels.width()) * pixels.height() * 255.0;
    return QColor::fromRgbF(float(red / count), float(green / count), float(blue / count), 1);
}

QColor ArtworkTint::deepen(const QColor& color) {
    const QColor hsv = color.toHsv();
    float hue = 0, saturation = 0, value = 0;
    hsv.getHsvF(&hue, &saturation, &value);
    // A grey has no hue (-1 here); it is taken as red's, 0.
    if (hue < 0) {
        hue = 0;
    }
    saturation = std::clamp(saturation, 0.35f, 0.7f);
    // For example, value 0.5 becomes 0.21, value 1 becomes 0.42 and is capped at 0.3, and black's
    // 0 is raised to 0.12.
    value = std::clamp(value * 0.42f, 0.12f, 0.3f);
    return QColor::fromHsvF(hue, saturation, value, 1);
}

QColor ArtworkTint::color(const std::optional<QByteArray>& data) {
    if (!data || data->isEmpty()) {
        return fallback();
    }
    const qint64 k = key(*data);
    auto& entries = cache();
    if (const auto found = entries.constFind(k); found != entries.constEnd()) {
        return *found;
    }
    const std::optional<QColor> mean = average(Artwork::decode(*data, sampleSide));
    const QColor tint = mean ? deepen(*mean) : fallback();
    // The whole hash is dropped rather than one entry, so the miss after the limit is reached
    // starts over with a single entry.
    if (entries.size() >= cacheLimit) {
        entries.clear();
    }
    entries.insert(k, tint);
    return tint;
}

int ArtworkTint::cacheSize() {
    return int(cache().size());
}

void ArtworkTint::clearCache() {
    cache().clear();
}

} // namespace quillmere
