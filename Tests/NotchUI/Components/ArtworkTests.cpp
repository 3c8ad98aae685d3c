#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/Artwork.h"
#include "NotchUI/Design/Palette.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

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

QImage gradientCover(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor(240, 90, 60));
    gradient.setColorAt(1, QColor(60, 40, 160));
    painter.fillRect(image.rect(), gradient);
    return image;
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
    };
    for (const auto& c : cases) {
        Artwork artwork(c.data, QStringLiteral("music.note"), 64, 12);
        EXPECT_FALSE(artwork.hasImage()) << c.what;
    }
    Artwork good(encoded(gradientCover(64), "PNG"), QStringLiteral("music.note"), 64, 12);
    EXPECT_TRUE(good.hasImage());
    EXPECT_EQ(good.sizeHint(), QSize(64, 64));
}

TEST(Artwork, LargeCoversAreDecodedNearTheShownSize) {
    QElapsedTimer timer;
    timer.start();
    const QImage jpeg = Artwork::decode(encoded(gradientCover(3000), "JPEG"), 40);
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_LE(std::min(jpeg.width(), jpeg.height()), 80);
    EXPECT_GE(std::min(jpeg.width(), jpeg.height()), 40);
    const QImage png = Artwork::decode(encoded(gradientCover(1500), "PNG"), 40);
    ASSERT_FALSE(png.isNull());
    EXPECT_LE(std::min(png.width(), png.height()), 80);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST(Artwork, ANonSquareCoverFillsTheSquareAndIsClipped) {
    test::AppearanceReset reset;
    Artwork artwork(encoded(wideCover(), "PNG"), QStringLiteral("music.note"), 40, 8);
    artwork.resize(40, 40);
    const QImage image = test::render(artwork, Qt::transparent, 1);
    // Scaled to fill: only the red middle of the wide image is left; the corners are cut.
    EXPECT_EQ(image.pixelColor(3, 20).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixelColor(36, 20).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixelColor(20, 20).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The hairline lies inside the edge: the outermost middle pixel is red, only tinted.
    EXPECT_GT(image.pixelColor(0, 20).red(), 200);
    EXPECT_LT(image.pixelColor(0, 20).green(), 60);
}

TEST(Artwork, TheTileFollowsTheAppearance) {
    test::AppearanceReset reset;
    Artwork tile(std::nullopt, QStringLiteral("music.note"), 40, 8);
    tile.resize(40, 40);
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
        layout->addWidget(new Artwork(QByteArray("broken"), QStringLiteral("music.note"), 20, 5));
        row.adjustSize();
        EXPECT_TRUE(test::saveSnapshot(test::render(row, Palette::panel()),
                                       dark ? QStringLiteral("components-artwork-dark")
                                            : QStringLiteral("components-artwork-light")));
    }
}
