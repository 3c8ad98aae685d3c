/*
 * Tests ArtworkTint, which turns encoded cover bytes into a deepened average colour and caches it
 * under a cheap key. Missing or empty artwork gives a fixed fallback and leaves the cache
 * untouched. Bytes that fail to decode also give the fallback but are cached, and that includes a
 * PNG whose header announces too many pixels. The key adds up the first 64 bytes plus 31 times the
 * length, so different images can collide and share one colour. A key arriving past the limit
 * empties the cache, and the fixture clears the shared cache around every test.
 */
#include "NotchUI/Standby/ArtworkTint.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Encodes a flat side×side image of one colour in the given format, so the tint is computed from
// real encoded bytes and lossy JPEG is exercised too.
QByteArray encoded(const QColor& color, const char* format, int side = 40) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A tolerance of 0.004 is about one 8-bit step (1/255 ≈ 0.0039), and the tint must be fully
// opaque.
void expectColor(const QColor& color, double red, double green, double blue) {
    EXPECT_NEAR(color.redF(), red, 0.004);
    EXPECT_NEAR(color.greenF(), green, 0.004);
    EXPECT_NEAR(color.blueF(), blue, 0.004);
    EXPECT_EQ(color.alphaF(), 1);
}

class ArtworkTintTest : public ::testing::Test {
protected:
    ArtworkTintTest() { ArtworkTint::clearCache(); }
    ~ArtworkTintTest() override { ArtworkTint::clearCache(); }
};

TEST_F(ArtworkTintTest, MissingOrEmptyArtworkIsTheFallbackUncached) {
    expectColor(ArtworkTint::color(std::nullopt), 0.09, 0.08, 0.16);
    expectColor(ArtworkTint::color(QByteArray()), 0.09, 0.08, 0.16);
    EXPECT_EQ(ArtworkTint::cacheSize(), 0);
}

TEST_F(ArtworkTintTest, AverageColoursDeepen) {
    struct Case {
        const char* name;
        QColor color;
        const char* format;
        double red, green, blue;
    };
    // White: saturation 0 raised to 0.35, brightness 1 × 0.42 lowered to 0.3, grey's hue 0.
    for (const Case& c : {Case{"white", Qt::white, "PNG", 0.3, 0.195, 0.195},
                          Case{"black", Qt::black, "PNG", 0.12, 0.078, 0.078},
                          Case{"vivid red", QColor(255, 0, 0), "PNG", 0.3, 0.09, 0.09},
                          Case{"red as JPEG", QColor(255, 0, 0), "JPEG", 0.3, 0.09, 0.09}}) {
        SCOPED_TRACE(c.name);
        expectColor(ArtworkTint::color(encoded(c.color, c.format)), c.red, c.green, c.blue);
    }
}

TEST_F(ArtworkTintTest, TransparentAreasDarkenTheAverage) {
    QImage half(10, 10, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 10; ++x) {
            half.setPixelColor(x, y, Qt::white);
        }
    }
    // Half the pixels are white and half fully transparent, so a mean red of 0.5 shows that
    // transparent pixels count as black rather than being skipped.
    const auto mean = ArtworkTint::average(half);
    ASSERT_TRUE(mean.has_value());
    EXPECT_NEAR(mean->redF(), 0.5, 0.01);
}

TEST_F(ArtworkTintTest, UndecodableBytesGiveTheFallbackAndAreCached) {
    const QByteArray junk("not an image at all");
    expectColor(ArtworkTint::color(junk), 0.09, 0.08, 0.16);
    EXPECT_EQ(ArtworkTint::cacheSize(), 1);
}

TEST_F(ArtworkTintTest, HugeImagesAreRefusedWithoutDecoding) {
    // A PNG header announcing 60000 × 60000 pixels (14 GB decoded), with no pixels behind it.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(25, '\0');
    // Chunk length 13, then the type, width, height, bit depth and colour type, with the CRC and
    // the rest left zero, so any refusal can rest only on the declared size.
    qToBigEndian<quint32>(13, header.data());
    memcpy(header.data() + 4, "IHDR", 4);
    qToBigEndian<quint32>(60000, header.data() + 8);
    qToBigEndian<quint32>(60000, header.data() + 12);
    header[16] = 8; // bit depth
    header[17] = 6; // RGBA
    png += header;
    expectColor(ArtworkTint::color(png), 0.09, 0.08, 0.16);
    EXPECT_EQ(ArtworkTint::cacheSize(), 1);
}

TEST_F(ArtworkTintTest, EqualKeysShareOneColour) {
    const QByteArray white = encoded(Qt::white, "PNG");
    QByteArray other = white;
    // Same length and the same first 64 bytes: a different (here broken) image, the same key.
    other[other.size() - 5] = char(other[other.size() - 5] ^ 0x55);
    ASSERT_EQ(ArtworkTint::key(white), ArtworkTint::key(other));
    const QColor first = ArtworkTint::color(white);
    EXPECT_EQ(ArtworkTint::color(other), first);
    EXPECT_EQ(ArtworkTint::cacheSize(), 1);
}

TEST_F(ArtworkTintTest, TheTwentySixthKeyEmptiesTheCache) {
    // Lengths 1 to 25 give 25 distinct keys, because the key grows with the length.
    for (int i = 1; i <= ArtworkTint::cacheLimit; ++i) {
        ArtworkTint::color(QByteArray(i, 'x'));
    }
    EXPECT_EQ(ArtworkTint::cacheSize(), 25);
    // The 26th distinct key empties the cache, leaving only its own entry.
    ArtworkTint::color(QByteArray(100, 'y'));
    EXPECT_EQ(ArtworkTint::cacheSize(), 1);
}

TEST(ArtworkTintKey, SumOfTheFirst64BytesPlus31TimesTheLength) {
    // Three 0x01 bytes give 3 + 93 = 96. A hundred 0xff bytes count only the first 64, giving
    // 16320 + 3100 = 19420, which also shows the bytes are summed as unsigned.
    EXPECT_EQ(ArtworkTint::key(QByteArray(3, '\x01')), 3 + 31 * 3);
    EXPECT_EQ(ArtworkTint::key(QByteArray(100, '\xff')), 64 * 255 + 31 * 100);
}

} // namespace
