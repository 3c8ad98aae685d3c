/*
 * Checks MiniSlider's fill geometry, drag reporting and commit handling under the shared
 * Appearance settings. The constructor takes a value, an optional tint, a bar thickness, a change
 * callback and a commit callback. A drag reports each new clamped fraction through the change
 * callback and reports the commit only once, on release. The slider goes back to showing its
 * stored value unless the commit callback stores the new value through setValue.
 */
#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Design/Palette.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using namespace quillmere;

TEST(MiniSlider, ShowsTheValueClampedWithAtLeastADot) {
    test::AppearanceReset reset;
    const struct {
        double value;
        double fill;
    } cases[] = {{0.5, 100}, {1.4, 200}, {-0.2, 4}, {0, 4}, {NAN, 4}, {0.01, 4}};
    for (const auto& c : cases) {
        MiniSlider slider(c.value, std::nullopt, 4, {}, {});
        slider.resize(200, 14);
        EXPECT_DOUBLE_EQ(slider.fillWidth(), c.fill) << c.value;
    }
    MiniSlider slider(0.3, std::nullopt, 4, {}, {});
    EXPECT_EQ(slider.sizeHint().height(), 14);
    EXPECT_EQ(slider.barThickness(), 4);
}

TEST(MiniSlider, DragReportsClampedFractionsAndCommitsOnce) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    std::vector<double> changes;
    std::vector<double> commits;
    MiniSlider slider(
        0.25, std::nullopt, 4, [&](double f) { changes.push_back(f); },
        [&](double f) { commits.push_back(f); });
    slider.resize(200, 14);

    // x = 100 of 200 gives 0.5; later moves to 150 and 260 give 0.75 and then 1.3, which is
    // clamped to 1.0.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(100, 7));
    EXPECT_EQ(slider.dragValue(), 0.5);
    EXPECT_EQ(slider.barThickness(), 6); // thicker while dragging
    QTest::mouseMove(&slider, QPoint(150, 7));
    QTest::mouseMove(&slider, QPoint(260, 7));
    EXPECT_DOUBLE_EQ(slider.fillWidth(), 200);
    // Releasing at 300 is still clamped to 1.0, so it reports no further change and commits 1.0
    // once.
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(300, 7));
    EXPECT_EQ(changes, (std::vector<double>{0.5, 0.75, 1.0}));
    EXPECT_EQ(commits, (std::vector<double>{1.0}));
    EXPECT_FALSE(slider.dragValue());
    // The owner did not store the commit: the fill is back where the value is.
    EXPECT_DOUBLE_EQ(slider.shownFraction(), 0.25);
    EXPECT_EQ(slider.barThickness(), 4);

    // A click without movement is a drag too; beyond the leading edge commits exactly 0.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(-30, 7));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(-30, 7));
    EXPECT_EQ(changes.back(), 0);
    EXPECT_EQ(commits.back(), 0);
}

TEST(MiniSlider, OwnerStoringTheCommitIsShownAfterTheDrag) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    MiniSlider* target = nullptr;
    // The lambda captures target by reference, so assigning it after construction is enough; x =
    // 70 of 100 commits 0.7.
    MiniSlider slider(0.1, std::nullopt, 4, {}, [&](double f) { target->setValue(f); });
    target = &slider;
    slider.resize(100, 14);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(70, 7));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(70, 7));
    EXPECT_DOUBLE_EQ(slider.value(), 0.7);
    EXPECT_DOUBLE_EQ(slider.shownFraction(), 0.7);
}

TEST(MiniSlider, ZeroWidthDividesByOnePoint) {
    test::AppearanceReset reset;
    std::vector<double> changes;
    MiniSlider slider(0.5, std::nullopt, 3, [&](double f) { changes.push_back(f); }, {});
    // With zero width the fraction is divided by 1, so x = 0 gives 0 and x = 5 gives 5, which is
    // clamped to 1.
    slider.resize(0, 14);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(0, 7));
    QTest::mouseMove(&slider, QPoint(5, 7));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(5, 7));
    EXPECT_EQ(changes, (std::vector<double>{0, 1}));
}

TEST(MiniSlider, Snapshot) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    for (const bool dark : {true, false}) {
        Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
        QWidget column;
        column.setFixedWidth(220);
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(new MiniSlider(0.35, std::nullopt, 4, {}, {}));
        layout->addWidget(new MiniSlider(0.7, Palette::accent(), 4, {}, {}));
        layout->addWidget(new MiniSlider(0, std::nullopt, 6, {}, {}));
        auto* dragging = new MiniSlider(0.2, Palette::accent(), 4, {}, {});
        layout->addWidget(dragging);
        column.adjustSize();
        // The column is 220 wide with margins of 10, so the slider is 200 wide and x = 150 shows a
        // drag at 0.75.
        QTest::mousePress(dragging, Qt::LeftButton, {}, QPoint(150, 7));
        const QImage image = test::render(column, Palette::panel());
        EXPECT_TRUE(
            test::saveSnapshot(image, dark ? QStringLiteral("components-mini-sliders-dark")
                                           : QStringLiteral("components-mini-sliders-light")));
        // Releasing ends the drag so that nothing is left in progress when the widgets are
        // destroyed.
        QTest::mouseRelease(dragging, Qt::LeftButton, {}, QPoint(150, 7));
    }
}
