#include "../Design/ViewTesting.h"
#include "ManualClock.h"
#include "NotchUI/Components/EqualizerView.h"
#include "PaintCounter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using E = EqualizerView;

TEST(EqualizerView, BarHeightsComeFromTheTableCappedByTheHeight) {
    const struct {
        double height;
        std::vector<double> full;
    } cases[] = {
        {12, {12, 12, 11, 12}},     // the collapsed notch: four bars
        {13, {13, 13, 11, 13, 13}}, // the player header: five bars
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < c.full.size(); ++i) {
            EXPECT_EQ(E::fullHeight(static_cast<int>(i), c.height), c.full[i]) << i;
        }
    }
    EXPECT_EQ(E::intrinsicSize(4, 12), QSizeF(17.5, 12));
    EXPECT_EQ(E::intrinsicSize(0, 12), QSizeF(2.5, 12));
}

TEST(EqualizerView, BarsSwingBetweenTheirLowAndFullHeights) {
    // Bar 0 of a 12-point view: from 4 up to 12 in 0.4 s and back; bar 3 between 11 and 12 over
    // 0.64 s, starting 0.51 s into its cycle.
    EXPECT_NEAR(E::bouncingHeight(0, 12, 0), 4, 1e-9);
    EXPECT_NEAR(E::bouncingHeight(0, 12, 0.4), 12, 1e-9);
    EXPECT_NEAR(E::bouncingHeight(0, 12, 0.8), 4, 1e-9);
    EXPECT_NEAR(E::bouncingHeight(0, 12, 0.2), 8, 1e-9);
    EXPECT_DOUBLE_EQ(E::swingDuration(3), 0.64);
    EXPECT_DOUBLE_EQ(E::phaseOffset(3), 0.51);
    for (double t = 0; t < 3; t += 0.01) {
        for (int i = 0; i < E::maxBars; ++i) {
            const double h = E::bouncingHeight(i, 12, t);
            ASSERT_GE(h, E::lowHeight(i, 12) - 1e-9);
            ASSERT_LE(h, E::fullHeight(i, 12) + 1e-9);
        }
    }
    EXPECT_NEAR(E::bouncingHeight(3, 12, 0.13), 12, 1e-9); // 0.13 + 0.51 = one full swing up
}

// Counts above the five rows of the bar table and heights of zero (or worse) are clamped, so
// nothing indexes past the table or divides by zero.
TEST(EqualizerView, OutOfRangeCountsAndHeightsAreClamped) {
    test::ManualClock clock;
    E view(nullptr, &clock);
    const struct {
        int count;
        double height;
        int bars;
        double storedHeight;
    } cases[] = {{9, 12, 5, 12}, {-3, 12, 0, 12}, {4, 0, 4, 0},
                 {4, -5, 4, 0},  {4, NAN, 4, 0},  {4, INFINITY, 4, 0}};
    for (const auto& c : cases) {
        view.configure(c.count, c.height, Qt::white, true);
        EXPECT_EQ(view.barCount(), c.bars);
        EXPECT_EQ(view.barHeight(), c.storedHeight);
        EXPECT_TRUE(std::isfinite(view.sizeHint().width()));
        // Painting a short or flat view draws nothing out of bounds and nothing not finite.
        QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        CapsulePainter capsules;
        E::paint(painter, capsules, QPointF(0, 0), c.count, c.height, Qt::white, true, 0.3);
        E::paint(painter, capsules, QPointF(0, 0), c.count, c.height, Qt::white, false, 0.3);
    }
    EXPECT_EQ(E::fullHeight(7, 12), 0);
    EXPECT_EQ(E::bouncingHeight(2, 0, 0.3), 0);
    // A view shorter than a bar's swing keeps the bar inside it.
    EXPECT_LE(E::bouncingHeight(3, 5, 0.2), 5);
}

TEST(EqualizerView, BouncesOnlyWhileActiveAndShownAndRecoloursWithoutRestarting) {
    test::ManualClock clock;
    QWidget window;
    auto* view = new E(&window, &clock);
    view->configure(4, 12, Qt::white, true);
    EXPECT_FALSE(view->isBouncing()); // not shown yet

    window.show();
    EXPECT_TRUE(view->isBouncing());
    const double started = view->bounceStart();

    clock.advance(1);
    view->configure(4, 12, Qt::red, true); // colour only
    EXPECT_EQ(view->bounceStart(), started);
    EXPECT_EQ(view->color(), QColor(Qt::red));

    clock.advance(1);
    view->configure(4, 12, Qt::red, false);
    EXPECT_FALSE(view->isBouncing());
    view->configure(4, 12, Qt::red, true);
    EXPECT_EQ(view->bounceStart(), started + 2); // toggling restarts
    clock.advance(1);
    view->configure(5, 12, Qt::red, true);
    EXPECT_EQ(view->bounceStart(), started + 3); // so does a new count

    window.hide();
    EXPECT_FALSE(view->isBouncing());
    window.show();
    EXPECT_TRUE(view->isBouncing());
}

TEST(EqualizerView, TheSameValuesAgainRepaintNothing) {
    test::ManualClock clock;
    QWidget window;
    window.resize(40, 30);
    auto* view = new E(&window, &clock);
    view->setGeometry(5, 5, 20, 14);
    view->configure(4, 12, Qt::white, false); // resting: no frames of its own
    window.show();
    QCoreApplication::processEvents();
    const test::PaintCounter paints(view);

    const struct {
        const char* step;
        QColor color;
        int paints; // in all, after the step
    } steps[] = {
        {"the same values", Qt::white, 0},
        {"and again", Qt::white, 0},
        {"a new colour", Qt::red, 1},
        {"that colour again", Qt::red, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        view->configure(4, 12, step.color, false);
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.count, step.paints);
    }
}

TEST(EqualizerView, Snapshot) {
    test::ManualClock clock;
    QWidget row;
    row.setStyleSheet(QStringLiteral("background: transparent"));
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(16);
    auto* resting = new E(nullptr, &clock);
    resting->configure(4, 12, QColor::fromRgbF(0.66, 0.42, 0.98), false);
    auto* bouncing = new E(nullptr, &clock);
    bouncing->configure(4, 12, QColor::fromRgbF(0.66, 0.42, 0.98), true);
    auto* header = new E(nullptr, &clock);
    header->configure(5, 13, Qt::white, true);
    layout->addWidget(resting);
    layout->addWidget(bouncing);
    layout->addWidget(header);
    row.show();
    clock.advance(0.3);
    EXPECT_TRUE(test::saveSnapshot(test::render(row, Qt::black, 4),
                                   QStringLiteral("components-equalizer")));
}
