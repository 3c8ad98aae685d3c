/*
 * Checks GlyphButton's sizing, click area, backdrop visibility and rendering, using the shared
 * Appearance settings that each test restores through test::AppearanceReset. Every test builds
 * buttons with the same constructor shape: a glyph name, a point size, a font weight, an optional
 * tint, a boolean that separates prominent from plain buttons, and a click callback. The size test
 * changes the panel scale on already built buttons, so size hints must be read from Appearance
 * each time. The backdrop tests switch motion off to see final opacities at once, and the snapshot
 * test renders both themes into named images.
 */
#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Design/Palette.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Sends the event straight to the widget, so its enter and leave handling runs without moving the
// real cursor or running the event loop.
void hover(QWidget& widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

} // namespace

TEST(GlyphButton, FrameFollowsThePanelScale) {
    test::AppearanceReset reset;
    const struct {
        PanelScale scale;
        int prominent, plain;
    } rows[] = {
        {PanelScale::compact, 32, 24}, {PanelScale::regular, 34, 26}, {PanelScale::large, 37, 28}};
    GlyphButton prominent(QStringLiteral("play.fill"), 15, QFont::DemiBold, std::nullopt, true, {});
    GlyphButton plain(QStringLiteral("play.fill"), 12, QFont::Normal, std::nullopt, false, {});
    // The same two buttons serve every scale, so a size fixed at construction would fail on the
    // second row.
    for (const auto& row : rows) {
        Appearance::shared().setScale(row.scale);
        EXPECT_EQ(prominent.sizeHint(), QSize(row.prominent, row.prominent));
        EXPECT_EQ(plain.sizeHint(), QSize(row.plain, row.plain));
    }
}

TEST(GlyphButton, OnlyTheCircleTakesClicks) {
    test::AppearanceReset reset;
    int clicks = 0;
    GlyphButton button(QStringLiteral("bell"), 12, QFont::Normal, std::nullopt, false,
                       [&] { ++clicks; });
    button.resize(button.sizeHint()); // 26 × 26
    // At the regular scale the frame is 26 × 26, so the circle has its centre at (13, 13) and a
    // radius of 13.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(13, 13));
    // (13, 1) is 12 from the centre, inside the circle.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(13, 1));
    EXPECT_EQ(clicks, 2);
    // (1, 1) is about 17 from the centre and (24, 24) about 15.6, both beyond the radius of 13.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // corner of the square
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(24, 24));
    EXPECT_EQ(clicks, 2);

    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_EQ(clicks, 2);
}

TEST(GlyphButton, PlainBackdropShowsOnlyWhileHoveredAndEnabled) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off); // shows and hides at once
    GlyphButton plain(QStringLiteral("bell"), 12, QFont::Normal, std::nullopt, false, {});
    GlyphButton prominent(QStringLiteral("bell"), 12, QFont::Normal, std::nullopt, true, {});
    EXPECT_EQ(plain.backdropOpacity(), 0);
    // Prominent buttons show their backdrop at rest; plain ones only while hovered.
    EXPECT_EQ(prominent.backdropOpacity(), 1);

    hover(plain, true);
    EXPECT_TRUE(plain.isHovering());
    EXPECT_EQ(plain.backdropOpacity(), 1);
    // The button still counts as hovered while disabled, so enabling it again brings the backdrop
    // back without a new enter event.
    plain.setEnabled(false);
    EXPECT_EQ(plain.backdropOpacity(), 0);
    plain.setEnabled(true);
    EXPECT_EQ(plain.backdropOpacity(), 1);
    hover(plain, false);
    EXPECT_EQ(plain.backdropOpacity(), 0);

    // With motion on, the backdrop fades in instead of jumping.
    Appearance::shared().setSpeed(MotionSpeed::regular);
    hover(plain, true);
    // No event loop runs between the enter event and the check, so a fade has not advanced yet.
    EXPECT_EQ(plain.backdropOpacity(), 0);

    // A disabled prominent button keeps its backdrop; the whole button is faded.
    prominent.setEnabled(false);
    EXPECT_EQ(prominent.backdropOpacity(), 1);
}

TEST(GlyphButton, Snapshot) {
    test::AppearanceReset reset;
    Appearance::shared().setSpeed(MotionSpeed::off);
    for (const bool dark : {true, false}) {
        Appearance::shared().setTheme(dark ? NotchTheme::black : NotchTheme::system);
        Appearance::shared().setSystemIsDark(dark);
        QWidget row;
        // The layout and the buttons become children of row and are destroyed with it at the end
        // of each pass.
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(10);
        auto* prominent = new GlyphButton(QStringLiteral("play.fill"), 15, QFont::DemiBold,
                                          std::nullopt, true, {});
        auto* plain =
            new GlyphButton(QStringLiteral("bell"), 12, QFont::Normal, std::nullopt, false, {});
        auto* hovered =
            new GlyphButton(QStringLiteral("folder"), 12, QFont::Normal, std::nullopt, false, {});
        auto* tinted = new GlyphButton(QStringLiteral("bolt.fill"), 12, QFont::Normal,
                                       Palette::accent(), false, {});
        auto* disabled = new GlyphButton(QStringLiteral("mic.fill"), 15, QFont::DemiBold,
                                         std::nullopt, true, {});
        disabled->setEnabled(false);
        // The casts give the initializer list one element type.
        for (QWidget* w : {static_cast<QWidget*>(prominent), static_cast<QWidget*>(plain),
                           static_cast<QWidget*>(hovered), static_cast<QWidget*>(tinted),
                           static_cast<QWidget*>(disabled)}) {
            layout->addWidget(w);
        }
        row.adjustSize();
        // Hovered after layout with motion off, so the snapshot shows the hover backdrop fully
        // drawn.
        hover(*hovered, true);
        const QImage image = test::render(row, Palette::panel());
        EXPECT_TRUE(
            test::saveSnapshot(image, dark ? QStringLiteral("components-glyph-buttons-dark")
                                           : QStringLiteral("components-glyph-buttons-light")));
    }
}
