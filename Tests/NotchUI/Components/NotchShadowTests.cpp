#include "NotchUI/Components/NotchShadow.h"
#include "NotchUI/Design/ImageBlur.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;

namespace {

// The shadow blurred for the outline's own size, as a whole: the outline filled at a quarter of
// the size, blurred, scaled smoothly to the shadow's area in device pixels.
void referenceShadow(QImage& target, const QRectF& rect, const NotchShape& shape, double opacity,
                     qreal ratio) {
    const double margin = NotchShadow::radius + shape.topRadius;
    const QSizeF size(std::round(rect.width() * 2) / 2, std::round(rect.height() * 2) / 2);
    const QSize quarter(int(std::ceil((size.width() + 2 * margin) / 4)),
                        int(std::ceil((size.height() + 2 * margin) / 4)));
    QImage mask(quarter, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(0.25, 0.25);
        p.fillPath(shape.path(QRectF(QPointF(margin, margin), size)), Qt::black);
    }
    ImageBlur::blur(mask, 2);
    const QRectF area(rect.topLeft() + QPointF(-margin, NotchShadow::offset - margin),
                      QSizeF(quarter) * 4);
    const QRect device = QTransform::fromScale(ratio, ratio).mapRect(area).toRect();
    QPainter painter(&target);
    painter.setOpacity(opacity);
    painter.drawImage(device.topLeft(),
                      mask.scaled(device.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QImage transparentImage(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The largest difference of alpha between two images of one size.
int largestAlphaDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max(largest, std::abs(qAlpha(pa[x]) - qAlpha(pb[x])));
        }
    }
    return largest;
}

struct ShadowCase {
    const char* name;
    QRectF rect;
    NotchShape shape;
    qreal ratio;
};

} // namespace

// Laid out of its parts, the shadow differs from the one blurred as a whole by a few levels of
// alpha at most, at any size and pixel density, for outlines lower than the parts too.
TEST(NotchShadow, MatchesTheShadowBlurredAsAWhole) {
    const NotchShape open{10, 24};
    const ShadowCase cases[] = {
        {"open panel", QRectF(75, 0, 470, 296), open, 1},
        {"open panel at 2x", QRectF(75, 0, 470, 296), open, 2},
        {"open panel at 1.5x", QRectF(75, 0, 470, 296), open, 1.5},
        {"between points", QRectF(77.3, 0, 401.7, 207.4), open, 1.25},
        {"narrower than tall", QRectF(200, 0, 130, 320), open, 2},
        {"lower than the parts", QRectF(215, 0, 190, 64), open, 2},
        {"lower than the parts at 1.5x", QRectF(215, 0, 190, 70.5), open, 1.5},
    };
    for (const ShadowCase& c : cases) {
        const QSize pixels = (QSizeF(620, 380) * c.ratio).toSize();
        QImage expected = transparentImage(pixels);
        referenceShadow(expected, c.rect, c.shape, 1, c.ratio);
        QImage drawn = transparentImage(pixels);
        NotchShadow shadow;
        shadow.setPartsShape(open);
        {
            QPainter painter(&drawn);
            shadow.draw(painter, c.rect, c.shape, 1, c.ratio, QPoint(0, 0));
        }
        EXPECT_LE(largestAlphaDifference(drawn, expected), 6) << c.name;

        // Under an opaque fill, what the fill hides may be left out: the same picture once filled.
        QImage under = transparentImage(pixels);
        {
            QPainter painter(&under);
            shadow.draw(painter, c.rect, c.shape, 1, c.ratio, QPoint(0, 0), true);
        }
        for (QImage* image : {&under, &expected}) {
            QPainter painter(image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(c.ratio, c.ratio);
            painter.fillPath(c.shape.path(c.rect), Qt::black);
        }
        EXPECT_LE(largestAlphaDifference(under, expected), 6) << c.name << ", filled";
        // And it is there at all: dark under the middle of the outline.
        const QPointF middle = c.rect.center() * c.ratio;
        EXPECT_GT(qAlpha(drawn.pixel(middle.toPoint())), 250) << c.name;
    }
}

// The parts are made once for a shape and a pixel density, whatever the size drawn.
TEST(NotchShadow, PartsAreMadeOncePerShapeAndDensity) {
    NotchShadow shadow;
    shadow.setPartsShape({10, 24});
    QImage target = transparentImage(QSize(1240, 760));
    QPainter painter(&target);
    shadow.draw(painter, QRectF(75, 0, 470, 296), {10, 24}, 0.55, 2, QPoint());
    const qint64 made = shadow.parts(2).cacheKey();
    for (double height = 150; height < 360; height += 7.3) {
        shadow.draw(painter, QRectF(60, 0, 500, height), {9, 20}, 0.4, 2, QPoint());
    }
    EXPECT_EQ(shadow.parts(2).cacheKey(), made);
    EXPECT_NE(shadow.parts(1).cacheKey(), made);
    shadow.setPartsShape({10, 30});
    EXPECT_NE(shadow.parts(1).cacheKey(), made);
}

// Drawn into an image that starts elsewhere, the shadow lands on the same device pixels.
TEST(NotchShadow, OriginShiftsTheDevicePixels) {
    NotchShadow shadow;
    const QRectF rect(75, 0, 470, 296);
    QImage whole = transparentImage(QSize(1240, 760));
    QImage part = transparentImage(QSize(600, 400));
    {
        QPainter painter(&whole);
        shadow.draw(painter, rect, {10, 24}, 0.55, 2, QPoint());
    }
    {
        QPainter painter(&part);
        shadow.draw(painter, rect, {10, 24}, 0.55, 2, QPoint(500, 300));
    }
    EXPECT_EQ(largestAlphaDifference(part, whole.copy(500, 300, 600, 400)), 0);
}
