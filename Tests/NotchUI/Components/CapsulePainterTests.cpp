#include "NotchUI/Components/CapsulePainter.h"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

using namespace quillmere;

namespace {

constexpr QColor purple(160, 100, 240);

QImage canvas(double scale) {
    QImage image(int(40 * scale), int(40 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QImage draw(double scale, const std::function<void(QPainter&)>& paint) {
    QImage image = canvas(scale);
    QPainter painter(&image);
    paint(painter);
    return image;
}

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (const int shift : {0, 8, 16, 24}) {
                const int l = int((left[x] >> shift) & 0xff);
                const int r = int((right[x] >> shift) & 0xff);
                largest = std::max(largest, std::abs(l - r));
            }
        }
    }
    return largest;
}

bool isBlank(const QImage& image) {
    return largestDifference(image, canvas(image.devicePixelRatio())) == 0;
}

} // namespace

// Wherever the bar lies on the pixel grid, the cheap ends and middle give the path's pixels: an
// edge may be placed up to half a sixteenth of a device pixel away (a few levels of coverage), no
// more.
TEST(CapsulePainter, MatchesThePathAnywhereOnThePixelGrid) {
    const struct {
        double scale;
        QRectF bar;
    } cases[] = {
        {1, {10, 10, 2.5, 12}},        {2, {10, 10, 2.5, 12}},       {2, {10.3, 7.77, 2.5, 9.41}},
        {2, {3.125, 20.06, 2.5, 3.2}}, {1.5, {5.2, 4.9, 2.5, 11}},   {1, {0.45, 0.55, 3, 17.3}},
        {2, {12.9, 3.01, 4, 30.5}},    {3, {7.33, 5.17, 2.5, 6.66}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "scale " << c.scale << " bar " << c.bar.x() << "," << c.bar.y() << " "
                     << c.bar.width() << "×" << c.bar.height());
        CapsulePainter capsules;
        const QImage fast = draw(c.scale, [&](QPainter& p) { capsules.fill(p, c.bar, purple); });
        const QImage path =
            draw(c.scale, [&](QPainter& p) { CapsulePainter::fillPath(p, c.bar, purple); });
        EXPECT_FALSE(isBlank(fast));
        EXPECT_LE(largestDifference(fast, path), 24);
    }
}

// Ends are drawn once per sub-pixel position; a new colour or scale starts over. Bars too short
// for a middle and turned painters still paint, through the path.
TEST(CapsulePainter, KeepsEndsAndFallsBackWhereItCannotSplitTheBar) {
    CapsulePainter capsules;
    QImage image = canvas(2);
    {
        QPainter painter(&image);
        capsules.fill(painter, {10, 10, 2.5, 12}, purple);
        capsules.fill(painter, {20, 10, 2.5, 8}, purple); // same phases: nothing new
    }
    EXPECT_EQ(capsules.endImages(), 2);
    {
        QPainter painter(&image);
        capsules.fill(painter, {10, 10, 2.5, 12}, Qt::white);
    }
    EXPECT_EQ(capsules.endImages(), 2);

    const QRectF stub(10, 10, 2.5, 2.6);
    const QImage shortBar = draw(2, [&](QPainter& p) { capsules.fill(p, stub, purple); });
    const QImage shortPath =
        draw(2, [&](QPainter& p) { CapsulePainter::fillPath(p, stub, purple); });
    EXPECT_EQ(largestDifference(shortBar, shortPath), 0);

    const QImage nothing = draw(2, [&](QPainter& p) {
        capsules.fill(p, {10, 10, 2.5, std::nan("")}, purple);
        capsules.fill(p, {std::numeric_limits<double>::infinity(), 10, 2.5, 8}, purple);
    });
    EXPECT_TRUE(isBlank(nothing));

    const auto turned = [&](QPainter& p, bool fast) {
        p.translate(20, 20);
        p.rotate(30);
        fast ? capsules.fill(p, {0, 0, 2.5, 12}, purple)
             : CapsulePainter::fillPath(p, {0, 0, 2.5, 12}, purple);
    };
    EXPECT_EQ(largestDifference(draw(2, [&](QPainter& p) { turned(p, true); }),
                                draw(2, [&](QPainter& p) { turned(p, false); })),
              0);
}
