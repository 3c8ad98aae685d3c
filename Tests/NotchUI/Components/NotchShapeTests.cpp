#include "NotchUI/Components/NotchShape.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <vector>

using namespace quillmere;

namespace {

// The end points of the path's segments (curve control points left out), in order.
std::vector<QPointF> corners(const QPainterPath& path) {
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        // A quadratic curve is stored as a cubic: two control points, then the end point.
        if (e.type == QPainterPath::MoveToElement || e.type == QPainterPath::LineToElement) {
            out.emplace_back(e.x, e.y);
        } else if (e.type == QPainterPath::CurveToElement) {
            i += 2;
            out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
        }
    }
    return out;
}

} // namespace

TEST(NotchShape, OutlineFlaresAtTheTopAndRoundsAtTheBottom) {
    const auto points = corners(NotchShape{6, 12}.path(QRectF(0, 0, 185, 32)));
    const std::vector<QPointF> expected{{-6, 0},   {0, 6},   {0, 20},  {12, 32}, {173, 32},
                                        {185, 20}, {185, 6}, {191, 0}, {-6, 0}};
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(points[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(points[i].y(), expected[i].y(), 1e-9) << i;
    }
    // The corners are quadratic: the cubic's control points lie 2/3 of the way to the corner.
    const auto path = NotchShape{6, 12}.path(QRectF(0, 0, 185, 32));
    EXPECT_NEAR(path.elementAt(1).x, -6 + 2.0 / 3 * 6, 1e-9);
    EXPECT_NEAR(path.elementAt(1).y, 0, 1e-9);
}

TEST(NotchShape, RadiiAreLimitedByTheRectangle) {
    const struct {
        NotchShape shape;
        QRectF rect;
        double top, bottom; // effective radii
    } cases[] = {
        {{10, 0}, {0, 0, 100, 10}, 5, 0},    // the flare is at most half the height
        {{6, 34}, {0, 0, 20, 40}, 6, 10},    // the bottom at most half the width
        {{6, 30}, {0, 0, 200, 14}, 6, 8},    // a flat rectangle: bottom meets the flare
        {{-4, -9}, {0, 0, 100, 30}, 0, 0},   // negative radii draw sharp corners
        {{NAN, 12}, {0, 0, 100, 30}, 0, 12}, // a radius that is not a number counts as 0
    };
    for (const auto& c : cases) {
        const double l = c.rect.left(), r = c.rect.right(), t = c.rect.top(), b = c.rect.bottom();
        const std::vector<QPointF> outline{{l - c.top, t},    {l, t + c.top},    {l, b - c.bottom},
                                           {l + c.bottom, b}, {r - c.bottom, b}, {r, b - c.bottom},
                                           {r, t + c.top},    {r + c.top, t},    {l - c.top, t}};
        // Corners of radius 0 collapse into the neighbouring points.
        std::vector<QPointF> expected;
        for (const QPointF& p : outline) {
            if (expected.empty() || expected.back() != p) {
                expected.push_back(p);
            }
        }
        const auto points = corners(c.shape.path(c.rect));
        ASSERT_EQ(points.size(), expected.size())
            << c.shape.topRadius << " " << c.shape.bottomRadius;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(points[i].x(), expected[i].x(), 1e-9) << i;
            EXPECT_NEAR(points[i].y(), expected[i].y(), 1e-9) << i;
        }
    }
}

TEST(NotchShape, RadiiAnimateTogether) {
    NotchShape collapsed{6, 12};
    const NotchShape expanded{10, 22};
    EXPECT_EQ(collapsed.interpolated(expanded, 0.5), (NotchShape{8, 17}));
    EXPECT_EQ(collapsed.interpolated(expanded, 1), expanded);
    collapsed.setAnimatableData({9, 3});
    EXPECT_EQ(collapsed.animatableData(), std::make_pair(9.0, 3.0));
    EXPECT_EQ(collapsed, (NotchShape{9, 3}));
}
