/*
 * Draws each test shape twice, once straight through QPainter and once through OpaqueLayer, in a
 * child widget whose painter is offset, and compares the two images channel by channel. Every
 * shape is drawn at device pixel ratios 1, 2 and 1.25 over a dark, a light and a transparent
 * background. A RasterPool probe, made between the two paints, must see no threads started by the
 * layered paint, while a second test checks that the probe can see them when a translucent fill is
 * drawn directly. A last test covers drawing with no colour, at zero opacity and under a clip.
 */
#include "RasterPool.h"
#include "ViewTesting.h"

#include "NotchUI/Design/OpaqueLayer.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace quillmere::test {
namespace {

// One shape drawn both ways: as the engine draws it, and through the layer.
struct ShapeCase {
    // The name appears in the trace of each failing comparison, and the two functions are drawn
    // into identical widgets.
    const char* name;
    std::function<void(QPainter&)> direct;
    std::function<void(QPainter&)> layered;
    // Levels a channel may differ by: none for plain colours.
    int tolerance = 0;
};

// A jagged closed outline: each 12-pixel step puts y at 60, 110 or 160 by (x / 12) % 3, plus x % 7
// for uneven edges, so x = 24 gives 60 + 100 + 3 = 163.
QPainterPath wave() {
    QPainterPath path;
    path.moveTo(0, 160);
    for (int x = 0; x <= 300; x += 12) {
        path.lineTo(x, 60 + 50 * ((x / 12) % 3) + (x % 7));
    }
    path.lineTo(300, 160);
    path.closeSubpath();
    return path;
}

// A vertical fade from 0.35 to 0.02 alpha, the case that gets a tolerance of one level.
QLinearGradient fade() {
    QLinearGradient gradient(0, 0, 0, 160);
    gradient.setColorAt(0, QColor::fromRgbF(0.2, 0.5, 1, 0.35));
    gradient.setColorAt(1, QColor::fromRgbF(0.2, 0.5, 1, 0.02));
    return gradient;
}

std::vector<ShapeCase> shapes() {
    // The fractional origin puts the tile's edges between pixels, so antialiased edges are part of
    // the comparison.
    const QRectF tile(10.25, 8.5, 270, 140);
    const QColor surface = QColor::fromRgbF(1, 1, 1, 0.07);
    const QColor dim = QColor::fromRgbF(0, 0, 0, 0.16);
    return {
        {"rounded rect",
         [=](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(surface);
             p.drawRoundedRect(tile, 9, 9);
         },
         [=](QPainter& p) { OpaqueLayer::fillRoundedRect(p, tile, 9, surface); }},
        {"rounded rect at the painter's opacity",
         [=](QPainter& p) {
             p.setOpacity(0.6);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(40, 120, 255));
             p.drawRoundedRect(tile, 9, 9);
         },
         [=](QPainter& p) {
             p.setOpacity(0.6);
             OpaqueLayer::fillRoundedRect(p, tile, 9, QColor(40, 120, 255));
         }},
        {"ring",
         [=](QPainter& p) {
             p.setPen(QPen(dim, 7));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(60, 10, 140, 140));
         },
         [=](QPainter& p) {
             // The layer's rect is the ring's 140-pixel square grown by 5 on each side, enough to
             // hold half of the 7-pixel pen outside the ellipse.
             OpaqueLayer::draw(p, QRectF(55, 5, 150, 150), dim, [](QPainter& q, const QColor& ink) {
                 q.setPen(QPen(ink, 7));
                 q.setBrush(Qt::NoBrush);
                 q.drawEllipse(QRectF(60, 10, 140, 140));
             });
         }},
        {"path", [=](QPainter& p) { p.fillPath(wave(), surface); },
         [=](QPainter& p) { OpaqueLayer::fillPath(p, wave(), surface); }},
        {"stroke", [=](QPainter& p) { p.strokePath(wave(), QPen(dim, 1.5)); },
         [=](QPainter& p) { OpaqueLayer::strokePath(p, wave(), QPen(dim, 1.5)); }},
        {"gradient", [=](QPainter& p) { p.fillPath(wave(), fade()); },
         [=](QPainter& p) { OpaqueLayer::fillPath(p, wave(), QBrush(fade())); }, 1},
        {"opaque", [=](QPainter& p) { p.fillPath(wave(), QColor(200, 30, 60)); },
         [=](QPainter& p) { OpaqueLayer::fillPath(p, wave(), QColor(200, 30, 60)); }},
    };
}

// A widget placed inside another, so that its painter is redirected with an offset.
class ShapeView final : public QWidget {
public:
    ShapeView(std::function<void(QPainter&)> draw, QWidget* parent)
        : QWidget(parent), draw_(std::move(draw)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        draw_(painter);
    }

private:
    std::function<void(QPainter&)> draw_;
};

QImage paintedThrough(const std::function<void(QPainter&)>& draw, qreal ratio,
                      const QColor& background) {
    // The view sits at (37, 21) inside the window, so its painter is redirected with that offset
    // rather than drawing at the origin.
    QWidget window;
    window.resize(360, 220);
    auto* view = new ShapeView(draw, &window);
    view->setGeometry(37, 21, 310, 180);
    return render(window, background, ratio);
}

// The largest difference of one colour channel between the two images, in levels of 255.
int largestDifference(const QImage& a, const QImage& b) {
    // Reads both images as 32-bit QRgb rows at a's size, so callers compare sizes first; shifts 0,
    // 8, 16 and 24 take the blue, green, red and alpha bytes.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int shift : {0, 8, 16, 24}) {
                largest = std::max(
                    largest, std::abs(int((la[x] >> shift) & 0xff) - int((lb[x] >> shift) & 0xff)));
            }
        }
    }
    return largest;
}

TEST(OpaqueLayer, SamePixelsAsTheEngineWithoutItsThreadPool) {
    const QColor panel = QColor(24, 24, 27);
    const QColor light = QColor(244, 244, 246);
    for (const ShapeCase& shape : shapes()) {
        // 1.25 is a fractional ratio, where pixel edges and the logical geometry do not line up.
        for (qreal ratio : {1.0, 2.0, 1.25}) {
            for (const QColor& background : {panel, light, QColor(Qt::transparent)}) {
                SCOPED_TRACE(testing::Message() << shape.name << " at " << ratio << "x over "
                                                << background.name(QColor::HexArgb).toStdString());
                const QImage expected = paintedThrough(shape.direct, ratio, background);
                // The probe is made only after the direct image is painted, so only the layered
                // paint happens while it is held.
                const RasterPool pool;
                const QImage layered = paintedThrough(shape.layered, ratio, background);
                EXPECT_EQ(pool.threadsStarted(), 0);
                // ASSERT rather than EXPECT: largestDifference would read past the smaller image
                // if the sizes differed.
                ASSERT_EQ(layered.size(), expected.size());
                EXPECT_LE(largestDifference(layered, expected), shape.tolerance);
            }
        }
    }
}

// Checks the probe itself: without it seeing threads here, a zero in the test above would prove
// nothing.
TEST(OpaqueLayer, TheProbeSeesTheEngineHandFillsToItsPool) {
    // What the layer avoids: a tall translucent fill drawn directly.
    const RasterPool pool;
    // The first shape is the translucent rounded rect, drawn directly at ratio 2.
    paintedThrough(shapes()[0].direct, 2, Qt::black);
    if (pool.threadsStarted() == 0) {
        GTEST_SKIP() << "this Qt fills translucent shapes on the painting thread";
    }
    EXPECT_GT(pool.threadsStarted(), 0);
}

TEST(OpaqueLayer, NothingOutsideTheClipOrForNoColour) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const QImage before = image;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // A transparent colour and a painter at zero opacity must both leave every pixel as it
        // was.
        OpaqueLayer::fillRoundedRect(painter, QRectF(10, 10, 80, 80), 8, Qt::transparent);
        painter.setOpacity(0);
        OpaqueLayer::fillRoundedRect(painter, QRectF(10, 10, 80, 80), 8, Qt::white);
    }
    EXPECT_EQ(image, before);
    {
        QPainter painter(&image);
        // Only the left half may change: (30, 50) is inside both the rect and the clip, (70, 50)
        // is inside the rect but clipped away.
        painter.setClipRect(QRect(0, 0, 50, 100));
        OpaqueLayer::fillRoundedRect(painter, QRectF(10, 10, 80, 80), 8,
                                     QColor::fromRgbF(1, 1, 1, 0.5));
    }
    EXPECT_NE(image.pixel(30, 50), before.pixel(30, 50));
    EXPECT_EQ(image.pixel(70, 50), before.pixel(70, 50));
}

} // namespace
} // namespace quillmere::test
