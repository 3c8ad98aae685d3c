/*
 * Tests for the cover view and its shared decode cache. Bytes that are absent, malformed, vector,
 * oversized or hostile must leave the placeholder tile, and must fail within a memory bound.
 * Listed raster formats decode. A cover is decoded once, off the GUI thread, for all views with
 * equal bytes, and answers for replaced or deleted views are dropped. The helpers build encoded
 * covers and hand-edited files. PeakGrowth reads the kernel's resident-memory high-water mark.
 * Each test calls settle() before looking at a view, because views only get an image once the
 * cache's background decodes finish.
 */
#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/Artwork.h"
#include "NotchUI/Components/ArtworkCache.h"
#include "NotchUI/Design/Palette.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace quillmere;

namespace {

// Returns the bytes the image writer produced for the format name, written into an in-memory
// buffer.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 100 × 50 image: a red middle square between green strips of 25 on each side.
QImage wideCover() {
    QImage image(100, 50, QImage::Format_RGB32);
    image.fill(Qt::green);
    QPainter painter(&image);
    painter.fillRect(25, 0, 50, 50, Qt::red);
    return image;
}

// A square with a diagonal gradient, so that every pixel differs from its neighbours and lossy
// formats or scaling have real content to work on.
QImage gradientCover(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor(240, 90, 60));
    gradient.setColorAt(1, QColor(60, 40, 160));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// One flat colour, so a single pixel read anywhere tells which cover a view shows.
QImage solidCover(const QColor& color, int side = 48) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Table-driven reflected CRC-32, needed for the gzip trailer and for the PNG header chunk; the
// 256-entry table is built once, on the first call, as a function-local static.
quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int bit = 0; bit < 8; ++bit) {
                // The subtraction gives all ones when the low bit is set and zero otherwise, so
                // the polynomial is XORed in only for odd values, without a branch.
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            }
            entries[i] = c;
        }
        return entries;
    }();
    // The register starts at all ones and is inverted at the end; both steps are part of the
    // checksum as gzip and PNG check it.
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc = table[(crc ^ static_cast<quint8>(byte)) & 0xffu] ^ (crc >> 8);
    }
    return ~crc;
}

// `data` in a gzip wrapper: the raw deflate stream of qCompress's zlib stream (after its
// four-byte length and two-byte header, before the Adler-32), then the CRC-32 and the length.
QByteArray gzip(const QByteArray& data) {
    // qCompress output is a four-byte length, a two-byte zlib header, the deflate data and a
    // four-byte Adler-32. For a 110-byte result, mid(6, 100) keeps bytes 6 to 105, which is only
    // the deflate data.
    const QByteArray zlib = qCompress(data, 9);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += zlib.mid(6, zlib.size() - 10);
    char trailer[8];
    qToLittleEndian<quint32>(crc32(data), trailer);
    // The gzip length field holds the input size modulo 2^32, which the cast to quint32 gives.
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), trailer + 4);
    return out + QByteArray(trailer, 8);
}

// A valid 64 × 64 SVG, used in the test below to show that vector covers are refused even when
// they are small and well formed.
QByteArray smallSvg() {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
           "height=\"64\"><rect width=\"64\" height=\"64\" fill=\"red\"/></svg>\n";
}

// Some 120 KB of SVGZ that inflate to 40 MB of markup, each element a node of its own.
QByteArray svgzBomb() {
    // This element is 40 bytes, so a million copies make 40 MB of markup, while the repeats
    // compress to a tiny fraction of that.
    const QByteArray rect = "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>";
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\">";
    svg += rect.repeated(1'000'000);
    svg += "</svg>";
    return gzip(svg);
}

// A small progressive JPEG whose frame header claims 8192 × 8192: a reader that trusts it keeps
// coefficients for all those pixels while the output image is small.
QByteArray hugeProgressiveJpeg() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(gradientCover(64)));
    // Finds the progressive frame marker. The edit below is skipped when the marker is missing,
    // and the test then fails on the expectation above rather than writing out of place.
    const qsizetype frame = bytes.indexOf("\xff\xc2");
    EXPECT_GT(frame, 0) << "no progressive frame header";
    if (frame > 0) {
        // Marker, length, precision, then height and width.
        qToBigEndian<quint16>(8192, bytes.data() + frame + 5);
        // Two marker bytes plus two length bytes plus one precision byte put the height at offset
        // 5 and the width at offset 7.
        qToBigEndian<quint16>(8192, bytes.data() + frame + 7);
    }
    return bytes;
}

// A PNG whose header claims 8000 × 8000 (with a valid checksum) over the data of a small image.
QByteArray hugePngHeader() {
    // A PNG has an eight-byte signature, then the header chunk's length at 8, its type at 12, its
    // width at 16 and its height at 20. The checksum covers the type and the 13 data bytes, which
    // is 17 bytes from offset 12, and sits at offset 29.
    QByteArray bytes = encoded(gradientCover(16), "PNG");
    qToBigEndian<quint32>(8000, bytes.data() + 16);
    qToBigEndian<quint32>(8000, bytes.data() + 20);
    qToBigEndian<quint32>(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
}

// The process's resident memory, in bytes, of a field of /proc/self/status.
qint64 statusBytes(const char* field) {
    // Gives -1 when the file cannot be read, as on systems without /proc, or when the field is
    // absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // The kernel prints the value in kB, so a line like "VmHWM:   2048 kB" gives 2048 ×
            // 1024 bytes.
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

// Peak resident memory since construction: the kernel's high-water mark is set back to the
// present resident size first.
struct PeakGrowth {
    PeakGrowth() {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        // Writing "5" to clear_refs resets the peak resident size to the present one. A failed
        // open or short write leaves resetWorked false, and start then holds an older peak.
        resetWorked = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        reset.close();
        start = statusBytes("VmHWM:");
    }
    qint64 bytes() const { return statusBytes("VmHWM:") - start; }
    bool resetWorked = false;
    qint64 start = 0;
};

// Blocks until every decode queued in the shared cache has finished, so each view has received its
// answer.
void settle() {
    ArtworkCache::shared().waitForDecodes();
}

} // namespace

TEST(Artwork, AnythingThatIsNotAFittingImageShowsTheTile) {
    const struct {
        const char* what;
        std::optional<QByteArray> data;
    } cases[] = {
        {"absent", std::nullopt},
        {"empty", QByteArray()},
        {"not an image", QByteArray("definitely not an image, just some text bytes")},
        {"truncated", encoded(gradientCover(64), "PNG").left(60)},
        {"too wide", encoded(QImage(9000, 2, QImage::Format_Mono), "PNG")},
        {"too much data", QByteArray(Artwork::maxDataBytes + 1, 'x')},
        {"SVG", smallSvg()},
        {"SVG without a prolog", smallSvg().mid(smallSvg().indexOf("<svg"))},
        {"SVGZ", gzip(smallSvg())},
        {"PNG magic over SVG", "\x89PNG\r\n\x1a\n" + smallSvg()},
    };
    // All views are made before the single settle(), so their decodes are queued together rather
    // than one at a time.
    std::vector<std::unique_ptr<Artwork>> views;
    for (const auto& c : cases) {
        views.push_back(std::make_unique<Artwork>(c.data, QStringLiteral("music.note"), 64, 12));
    }
    Artwork good(encoded(gradientCover(64), "PNG"), QStringLiteral("music.note"), 64, 12);
    settle();
    for (size_t i = 0; i < views.size(); ++i) {
        EXPECT_FALSE(views[i]->hasImage()) << cases[i].what;
        // value_or turns the absent case into empty bytes, so decode is checked for every case,
        // not only the view.
        EXPECT_TRUE(Artwork::decode(cases[i].data.value_or(QByteArray()), 64).isNull())
            << cases[i].what;
    }
    EXPECT_TRUE(good.hasImage());
    // The size hint is the side given to the constructor, 64, on both axes.
    EXPECT_EQ(good.sizeHint(), QSize(64, 64));
}

TEST(Artwork, HostileCoversAreRefusedBeforeTheirPixelsAreAllocated) {
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"SVGZ that inflates to 40 MB", svgzBomb()},
        {"progressive JPEG claiming 8192 x 8192", hugeProgressiveJpeg()},
        {"PNG claiming 8000 x 8000", hugePngHeader()},
    };
    // Far below what any of them would take: 256 MB of pixels, or the inflated markup.
    const qint64 bound = 32 * 1024 * 1024;
    for (const auto& c : cases) {
        {
            // The inner block ends this PeakGrowth before the second one starts, so the direct
            // decode and the view path are measured separately.
            const PeakGrowth peak;
            // Without a reset, a peak from earlier work in the process could hide or fake growth,
            // so the test stops here.
            ASSERT_TRUE(peak.resetWorked) << "the peak of resident memory cannot be reset";
            EXPECT_TRUE(Artwork::decode(c.data, 64).isNull()) << c.what;
            EXPECT_LT(peak.bytes(), bound) << c.what << ": decoding peaked at " << peak.bytes();
        }
        const PeakGrowth peak;
        Artwork view(c.data, QStringLiteral("music.note"), 64, 12);
        settle();
        EXPECT_FALSE(view.hasImage()) << c.what;
        EXPECT_LT(peak.bytes(), bound) << c.what << ": the view peaked at " << peak.bytes();
    }
}

// Every expected size below equals the cover's own size, so covers this small come back without
// scaling to the 64 asked for.
TEST(Artwork, EveryRasterFormatOfTheListDecodes) {
    // The smallest GIF: one white pixel.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                         "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00"
                         "\x00\x02\x02"
                         "D\x01\x00;",
                         43);
    const struct {
        const char* what;
        QByteArray data;
        QSize size;
    } cases[] = {
        {"PNG", encoded(gradientCover(64), "PNG"), {64, 64}},
        {"JPEG", encoded(gradientCover(64), "JPEG"), {64, 64}},
        {"BMP", encoded(wideCover(), "BMP"), {100, 50}},
        {"GIF", gif, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Artwork::decode(c.data, 64).size(), c.size) << c.what;
    }
    // WebP is checked only when an image plugin for it is installed.
    if (QImageReader::supportedImageFormats().contains("webp")) {
        EXPECT_EQ(Artwork::decode(encoded(gradientCover(64), "WEBP"), 64).size(), QSize(64, 64));
    }
}

TEST(Artwork, ACoverIsDecodedOnceOffTheGuiThreadForEveryViewThatShowsIt) {
    ArtworkCache& cache = ArtworkCache::shared();
    // Side 52 is used by no other test here, so the cache cannot already hold these bytes and the
    // count must rise by exactly one.
    const QByteArray bytes = encoded(solidCover(QColor(10, 200, 30), 52), "PNG");
    const int decodesBefore = cache.decodeCount();
    Artwork first(bytes, QStringLiteral("music.note"), 64, 12);
    // Equal bytes that share no storage with the first view's.
    Artwork second(QByteArray(bytes.constData(), bytes.size()), QStringLiteral("music.note"), 20,
                   5);
    // Right after construction there is no image yet, which shows the decode was deferred rather
    // than run in the constructor.
    EXPECT_FALSE(first.hasImage()) << "decoded on the GUI thread";
    settle();
    EXPECT_EQ(cache.decodeCount(), decodesBefore + 1);
    ASSERT_TRUE(first.hasImage());
    // The same cache key means both views hold one shared image, even though their byte arrays
    // share no storage and their sizes differ.
    EXPECT_EQ(first.image().cacheKey(), second.image().cacheKey());
    EXPECT_EQ(first.image().pixelColor(5, 5), QColor(10, 200, 30));
    // A view that comes later is answered at once from the cache.
    Artwork third(bytes, QStringLiteral("music.note"), 40, 8);
    EXPECT_TRUE(third.hasImage());
    EXPECT_EQ(cache.decodeCount(), decodesBefore + 1);
}

TEST(Artwork, AnAnswerForAGoneOrReplacedCoverIsDropped) {
    const QByteArray red = encoded(solidCover(Qt::red, 53), "PNG");
    const QByteArray blue = encoded(solidCover(Qt::blue, 53), "PNG");
    Artwork view(red, QStringLiteral("music.note"), 64, 12);
    // The red decode may still be pending when the data is replaced, and its late answer must not
    // overwrite blue.
    view.setData(blue);
    auto* gone = new Artwork(encoded(solidCover(Qt::yellow, 53), "PNG"),
                             QStringLiteral("music.note"), 64, 12);
    // The yellow view is deleted while its decode may still be running, and its answer must reach
    // no view.
    delete gone;
    settle();
    ASSERT_TRUE(view.hasImage());
    EXPECT_EQ(view.image().pixelColor(5, 5), QColor(Qt::blue));
    // Back to no cover: the answer for the cover asked for just before does not bring it back.
    view.setData(encoded(solidCover(Qt::green, 53), "PNG"));
    view.setData(std::nullopt);
    settle();
    EXPECT_FALSE(view.hasImage());
}

TEST(Artwork, LargeCoversAreDecodedNearTheShownSize) {
    // The shorter side lands within one to two times the shown size: at most 80 and, for the JPEG,
    // at least 40. Only the upper bound is checked for the PNG.
    const QImage jpeg = Artwork::decode(encoded(gradientCover(3000), "JPEG"), 40);
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_LE(std::min(jpeg.width(), jpeg.height()), 80);
    EXPECT_GE(std::min(jpeg.width(), jpeg.height()), 40);
    const QImage png = Artwork::decode(encoded(gradientCover(1500), "PNG"), 40);
    ASSERT_FALSE(png.isNull());
    EXPECT_LE(std::min(png.width(), png.height()), 80);
}

TEST(Artwork, ANonSquareCoverFillsTheSquareAndIsClipped) {
    test::AppearanceReset reset;
    // Filling 40 × 40 from 100 × 50 scales by 40/50 = 0.8 to 80 × 40. The 20 pixels cut from each
    // side are 25 source pixels, exactly the green strips, so only red is left.
    Artwork artwork(encoded(wideCover(), "PNG"), QStringLiteral("music.note"), 40, 8);
    artwork.resize(40, 40);
    settle();
    const QImage image = test::render(artwork, Qt::transparent, 1);
    // Scaled to fill: only the red middle of the wide image is left; the corners are cut.
    EXPECT_EQ(image.pixelColor(3, 20).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixelColor(36, 20).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixelColor(20, 20).rgb(), QColor(Qt::red).rgb());
    // The corner pixel is fully transparent because the rounded clip with radius 8 removes it.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The hairline lies inside the edge: the outermost middle pixel is red, only tinted.
    EXPECT_GT(image.pixelColor(0, 20).red(), 200);
    EXPECT_LT(image.pixelColor(0, 20).green(), 60);
}

TEST(Artwork, TheTileFollowsTheAppearance) {
    test::AppearanceReset reset;
    Artwork tile(std::nullopt, QStringLiteral("music.note"), 40, 8);
    tile.resize(40, 40);
    // The first render uses the appearance as AppearanceReset leaves it, drawn over black.
    const QImage dark = test::render(tile, Qt::black, 1);
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
    const QImage light = test::render(tile, Qt::white, 1);
    // White at 7 % over black, black at 6 % over white.
    EXPECT_NEAR(qRed(dark.pixel(4, 20)), 18, 2);
    EXPECT_NEAR(qRed(light.pixel(4, 20)), 240, 2);
}

TEST(Artwork, Snapshot) {
    test::AppearanceReset reset;
    for (const bool dark : {true, false}) {
        Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(12);
        layout->addWidget(
            new Artwork(encoded(gradientCover(300), "JPEG"), QStringLiteral("music.note"), 64, 12));
        layout->addWidget(
            new Artwork(encoded(wideCover(), "PNG"), QStringLiteral("music.note"), 64, 12));
        layout->addWidget(new Artwork(std::nullopt, QStringLiteral("music.note"), 64, 12));
        // Broken bytes at the small size show the small placeholder tile next to a real small
        // cover.
        layout->addWidget(new Artwork(QByteArray("broken"), QStringLiteral("music.note"), 20, 5));
        layout->addWidget(
            new Artwork(encoded(gradientCover(300), "JPEG"), QStringLiteral("music.note"), 20, 5));
        row.adjustSize();
        settle();
        EXPECT_TRUE(test::saveSnapshot(test::render(row, Palette::panel()),
                                       dark ? QStringLiteral("components-artwork-dark")
                                            : QStringLiteral("components-artwork-light")));
    }
}
