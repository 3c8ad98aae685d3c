#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <optional>

namespace quillmere {

// One deep, muted colour from a cover for the standby backdrop: the cover's average colour held
// to a narrow band of saturation and darkened. Results are cached under a cheap key of the
// bytes, so a view that repaints every second analyses a cover once. The bytes come from other
// programs: they are decoded under the cover view's limits and scaled down while decoding, and
// anything that does not decode gives the fallback (cached like any other result). Main thread
// only.
class ArtworkTint {
public:
    // Entries the cache holds before it is emptied whole.
    static constexpr int cacheLimit = 25;
    // Pixels on the shorter side the cover is decoded to for its average.
    static constexpr int sampleSide = 32;

    static QColor fallback();
    static QColor color(const std::optional<QByteArray>& data);

    // The cache key: the first 64 bytes' sum plus 31 times the length.
    static qint64 key(const QByteArray& data);
    // The mean of the premultiplied colour bytes of `image`, opaque; none for a null image.
    static std::optional<QColor> average(const QImage& image);
    // The average held to saturation 0.35...0.7 and brightness 0.12...0.3; a grey keeps hue 0.
    static QColor deepen(const QColor& color);

    // For tests.
    static int cacheSize();
    static void clearCache();
};

} // namespace quillmere
