#include "NotchUI/Components/NotchOutline.h"

#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace quillmere;

namespace {

QImage clearOutlineImage(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The largest difference of any channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qAlpha(pa[x]) - qAlpha(pb[x])),
                                std::abs(qRed(pa[x]) - qRed(pb[x])),
                                std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
        }
    }
    return largest;
}

// `rect` drawn by `draw` over a grey backdrop, so that translucent parts blend with something.
template <typename Draw> QImage outlineOverBackdrop(const QSize& size, Draw draw) {
    QImage image = clearOutlineImage(size);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, size.width(), size.height() / 2), QColor(90, 90, 90, 160));
    }
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    draw(painter, layer);
    return image;
}

} // namespace

// Laid out of its parts, the outline is the outline drawn from its path, pixel for pixel but
// for rounding, wherever its rectangle lies on whole device pixels: opaque and translucent
// fills, with and without a stroke, at whole and fractional densities. Elsewhere, and for an
// outline smaller than the parts, it is drawn from the path.
TEST(NotchOutline, PartsDrawTheOutlineAsThePathDoes) {
    const NotchOutline::Style dark{Qt::black, QColor(255, 255, 255, 46), 0.6};
    const NotchOutline::Style glass{QColor(22, 22, 24, 190), QColor(255, 255, 255, 46), 0.6};
    const NotchOutline::Style opening{QColor(12, 12, 14), QColor(255, 255, 255, 46), 0.27};
    const NotchOutline::Style plain{Qt::black, Qt::transparent, 0};
    const NotchOutline::Style under{QColor(12, 12, 14), QColor(255, 255, 255, 46), 0.27, true};
    const struct {
        const char* name;
        QRectF rect;
        NotchShape shape;
        NotchOutline::Style style;
        qreal ratio;
    } cases[] = {
        {"open panel", QRectF(75, 0, 470, 202), {10, 24}, dark, 1},
        {"open panel at 2x", QRectF(75, 0, 470, 202), {10, 24}, dark, 2},
        {"glass at 2x", QRectF(75, 0, 470, 202), {10, 24}, glass, 2},
        {"opening, odd pixels", QRectF(121, 0, 377, 131), {8.5625, 17.25}, opening, 1},
        {"glass at 1.5x", QRectF(76, 0, 468, 204), {10, 24}, glass, 1.5},
        {"collapsed, no stroke", QRectF(215, 0, 190, 32), {6, 12}, plain, 2},
        {"between pixels", QRectF(77.3, 0, 401.7, 207.4), {10, 24}, dark, 2},
        {"smaller than the parts", QRectF(280, 0, 60, 40), {10, 24}, glass, 2},
        {"filled under, odd pixels", QRectF(121, 0, 377, 131), {8.5625, 17.25}, under, 1},
        {"filled under at 1.5x", QRectF(76, 0, 468, 204), {10, 24}, under, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QSize size = (QSizeF(620, 260) * c.ratio).toSize();
        const QRect all(QPoint(), size);
        const QImage expected = outlineOverBackdrop(size, [&](QPainter& p, QImage& layer) {
            NotchOutline::drawPath(p, layer, c.rect, c.shape, c.style, c.ratio, all);
        });
        NotchOutline outline;
        const QImage drawn = outlineOverBackdrop(size, [&](QPainter& p, QImage& layer) {
            outline.draw(p, layer, c.rect, c.shape, c.style, c.ratio, all);
        });
        // A translucent fill is laid over what lies beneath together with its stroke rather than
        // before it: a few levels of rounding apart.
        EXPECT_LE(largestChannelDifference(drawn, expected), c.style.fill.alpha() == 255 ? 2 : 6);
        // The middle is there at all: the fill under the outline's centre.
        const QPoint middle = (c.rect.center() * c.ratio).toPoint();
        EXPECT_GT(qAlpha(drawn.pixel(middle)), 150);
    }
}

// Parts are made once for a shape, a style and a density, whatever the size drawn; another
// shape, style or density makes them anew.
TEST(NotchOutline, PartsAreMadeOncePerShapeStyleAndDensity) {
    const NotchOutline::Style dark{Qt::black, QColor(255, 255, 255, 46), 0.6};
    NotchOutline outline;
    QImage target = clearOutlineImage(QSize(1240, 520));
    QImage layer(target.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    for (int height = 150; height < 240; height += 7) {
        for (int width : {400, 433, 470, 481}) {
            outline.draw(painter, layer, QRectF((620 - width) / 2, 0, width, height), {10, 24},
                         dark, 2, target.rect());
        }
    }
    EXPECT_EQ(outline.partsMade(), 1);
    outline.draw(painter, layer, QRectF(75, 0, 470, 202), {10, 24.0625}, dark, 2, target.rect());
    outline.draw(painter, layer, QRectF(75, 0, 470, 202), {10, 24.0625},
                 {QColor(1, 1, 1), dark.stroke, dark.strokeWidth}, 2, target.rect());
    outline.draw(painter, layer, QRectF(75, 0, 470, 202), {10, 24.0625},
                 {QColor(1, 1, 1), dark.stroke, dark.strokeWidth}, 1, target.rect());
    EXPECT_EQ(outline.partsMade(), 4);
}

// Filled under, the outline is what it is otherwise laid over its own colour: every pixel out to
// the outline's bounding box is opaque, and the antialiased edge and the stroke blend with the
// panel's colour rather than with what lies beneath. Beyond that box nothing is drawn.
TEST(NotchOutline, FilledUnderItIsTheOutlineLaidOverItsColour) {
    const QColor fill(12, 12, 14);
    const NotchOutline::Style over{fill, QColor(255, 255, 255, 46), 0.6};
    NotchOutline::Style under = over;
    under.filledUnder = true;
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const QRectF rect(75.25, 0, 470, 202.5);
        const NotchShape shape{10, 24};
        const QSize size = (QSizeF(620, 260) * ratio).toSize();
        const QRect all(QPoint(), size);
        const QRect box = QTransform::fromScale(ratio, ratio)
                              .mapRect(shape.path(rect).boundingRect().adjusted(-1, -1, 1, 1))
                              .toAlignedRect() &
                          all;
        QImage expected = clearOutlineImage(size);
        {
            QImage layer(size, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&expected);
            NotchOutline::drawPath(painter, layer, rect, shape, over, ratio, all);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            painter.fillRect(box, fill);
        }
        QImage drawn = clearOutlineImage(size);
        {
            QImage layer(size, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&drawn);
            NotchOutline::drawPath(painter, layer, rect, shape, under, ratio, all);
        }
        // The stroke's colour mixed once rather than per pixel: a level of rounding more.
        EXPECT_LE(largestChannelDifference(drawn.copy(box), expected.copy(box)), 3);
        EXPECT_EQ(qAlpha(drawn.pixel(box.topLeft())), 255);
        EXPECT_EQ(qAlpha(drawn.pixel(box.bottomRight())), 255);
        EXPECT_EQ(qAlpha(drawn.pixel(box.bottomRight() + QPoint(1, 1))), 0);
    }
}

// Filled under and asked for a part of the window (a dirty rectangle), the outline draws that part
// as it draws it whole, and nothing beyond: inside the fill, at its edge and across a corner, at
// rest and on whole pixels.
TEST(NotchOutline, FilledUnderAPartIsDrawnAsInTheWhole) {
    const NotchOutline::Style under{QColor(12, 12, 14), QColor(255, 255, 255, 46), 0.6, true};
    const NotchShape shape{10, 24};
    const QSize size(620, 260);
    const QRect all(QPoint(), size);
    for (const QRectF& rect : {QRectF(75, 0, 470, 202), QRectF(75.25, 0, 470, 202.5)}) {
        NotchOutline outline;
        QImage whole = clearOutlineImage(size);
        {
            QImage layer(size, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&whole);
            outline.draw(painter, layer, rect, shape, under, 1, all);
        }
        for (const QRect& part : {QRect(300, 100, 40, 20), QRect(70, 60, 30, 30),
                                  QRect(520, 180, 40, 40), QRect(200, 0, 50, 8)}) {
            SCOPED_TRACE(part.x());
            QImage drawn = clearOutlineImage(size);
            {
                QImage layer(size, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&drawn);
                outline.draw(painter, layer, rect, shape, under, 1, part);
            }
            EXPECT_EQ(drawn.copy(part), whole.copy(part));
            QImage beyond = drawn;
            {
                QPainter painter(&beyond);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(part, Qt::transparent);
            }
            EXPECT_EQ(beyond, clearOutlineImage(size));
        }
    }
}
