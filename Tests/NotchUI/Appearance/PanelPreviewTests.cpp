/*
 * Tests the settings previews of the open panel and of the closed notch. The layouts are checked
 * against fixed numbers for every scale, density, corner and closed style. Revision counters show
 * which setting changes repaint which preview. Sampled pixels check the colours of each theme and
 * of the shadow. Snapshots stack the panel preview above the closed one.
 */
#include "../Design/ViewTesting.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Settings/ClosedPreview.h"
#include "NotchUI/Settings/NotchPreview.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Each test starts from a reset shared appearance reached through `appearance`.
class PanelPreviewTest : public ::testing::Test {
protected:
    AppearanceReset reset;
    Appearance& appearance = Appearance::shared();
};

// Maps a point to a device pixel by the image's ratio, truncating: (210, 80) at ratio 2 reads
// pixel (420, 160).
QColor pixel(const QImage& image, double x, double y) {
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio));
}

} // namespace

// Width depends on scale only: 248, 291.4 and 334.8. Height grows with density, by 6.82 a step at
// compact, 7.44 at regular and 8.06 at large.
TEST_F(PanelPreviewTest, PanelSizesForEveryScaleAndDensity) {
    struct Case {
        PanelScale scale;
        Density density;
        double width, height;
    };
    const Case cases[] = {
        {PanelScale::compact, Density::tight, 248, 102.74},
        {PanelScale::compact, Density::regular, 248, 109.56},
        {PanelScale::compact, Density::roomy, 248, 116.38},
        {PanelScale::regular, Density::tight, 291.4, 109.56},
        {PanelScale::regular, Density::regular, 291.4, 117},
        {PanelScale::regular, Density::roomy, 291.4, 124.44},
        {PanelScale::large, Density::tight, 334.8, 118.24},
        {PanelScale::large, Density::regular, 334.8, 126.3},
        {PanelScale::large, Density::roomy, 334.8, 134.36},
    };
    for (const Case& c : cases) {
        appearance.setScale(c.scale);
        appearance.setDensity(c.density);
        const NotchPreview::Layout layout = NotchPreview::layout(appearance);
        SCOPED_TRACE(rawValue(c.scale).toStdString() + "/" + rawValue(c.density).toStdString());
        EXPECT_NEAR(layout.panelWidth, c.width, 1e-9);
        EXPECT_NEAR(layout.panelHeight, c.height, 1e-9);
    }
}

TEST_F(PanelPreviewTest, RadiiAndSpacingsFollowCornerAndDensity) {
    const std::pair<CornerStyle, double> corners[] = {
        {CornerStyle::sharp, 7.44}, {CornerStyle::soft, 13.64}, {CornerStyle::round, 21.08}};
    for (const auto& [corner, radius] : corners) {
        appearance.setCorner(corner);
        EXPECT_NEAR(NotchPreview::layout(appearance).bottomRadius, radius, 1e-9);
        // The top radius stays 8 whatever the corner style.
        EXPECT_EQ(NotchPreview::layout(appearance).topRadius, 8);
    }
    struct Spacing {
        Density density;
        double column, row, inset;
    };
    for (const Spacing& s :
         {Spacing{Density::tight, 6, 8, 11}, Spacing{Density::regular, 8, 10, 14},
          Spacing{Density::roomy, 10, 12, 17}}) {
        appearance.setDensity(s.density);
        const auto layout = NotchPreview::layout(appearance);
        EXPECT_EQ(layout.columnSpacing, s.column);
        EXPECT_EQ(layout.rowSpacing, s.row);
        EXPECT_EQ(layout.sideInset, s.inset);
    }
}

// Rich shows the square and the bars, compact only the bars, and off neither, with widths 176,
// 140.72 and 92. The square ends 7 points left of the central gap and the bars start 7 points
// right of it.
TEST_F(PanelPreviewTest, ClosedNotchWidthAndPartsByStyle) {
    struct Case {
        ClosedStyle style;
        double width;
        bool square, bars;
    };
    for (const Case& c :
         {Case{ClosedStyle::rich, 176, true, true}, Case{ClosedStyle::compact, 140.72, false, true},
          Case{ClosedStyle::off, 92, false, false}}) {
        appearance.setClosedStyle(c.style);
        const ClosedPreview::Layout layout = ClosedPreview::layout(appearance);
        SCOPED_TRACE(rawValue(c.style).toStdString());
        EXPECT_NEAR(layout.notchWidth, c.width, 1e-9);
        EXPECT_EQ(layout.square.has_value(), c.square);
        EXPECT_EQ(layout.bars.has_value(), c.bars);
        const double gapLeft = (layout.notchWidth - ClosedPreview::gap) / 2;
        if (layout.square) {
            EXPECT_NEAR(layout.square->right(), gapLeft - 7, 1e-9);
            EXPECT_EQ(layout.square->size(), QSizeF(13, 13));
        }
        if (layout.bars) {
            EXPECT_NEAR(layout.bars->left(), gapLeft + ClosedPreview::gap + 7, 1e-9);
            EXPECT_EQ(layout.bars->height(), 11);
        }
    }
    // The closed bottom radii stand 1 : 1.5 : 2 from sharp to round.
    for (const auto& [corner, radius] :
         {std::pair{CornerStyle::sharp, 5.6}, std::pair{CornerStyle::soft, 8.4},
          std::pair{CornerStyle::round, 11.2}}) {
        appearance.setCorner(corner);
        EXPECT_NEAR(ClosedPreview::layout(appearance).bottomRadius, radius, 1e-9);
    }
}

// Each preview's revision counts its repaints, and a change counts when it moved.
TEST_F(PanelPreviewTest, OnlyTheListedSettingsRepaint) {
    NotchPreview panel;
    ClosedPreview closed;
    struct Change {
        const char* name;
        std::function<void()> apply;
        bool panel, closed;
    };
    const std::vector<Change> changes{
        {"scale", [&] { appearance.setScale(PanelScale::large); }, true, false},
        {"density", [&] { appearance.setDensity(Density::roomy); }, true, false},
        {"corner", [&] { appearance.setCorner(CornerStyle::round); }, true, true},
        {"theme", [&] { appearance.setTheme(NotchTheme::glass); }, true, true},
        {"tint", [&] { appearance.setTint(AccentTint::teal); }, true, true},
        {"shadow", [&] { appearance.setShowsShadow(false); }, true, false},
        {"closed style", [&] { appearance.setClosedStyle(ClosedStyle::off); }, false, true},
        {"speed", [&] { appearance.setSpeed(MotionSpeed::calm); }, false, false},
        {"screen", [&] { appearance.setScreen(ScreenTarget::main); }, false, false},
        {"hover", [&] { appearance.setOpensOnHover(false); }, false, false},
        {"delay", [&] { appearance.setHoverDelay(0.6); }, false, false},
        {"swipe", [&] { appearance.setSwipe(SwipeFingers::off); }, false, false},
        {"hot key",
         [&] {
             appearance.setHotKey(HotKeyCombo{45, 0x900});
         },
         false, false},
        // Black theme now: the desktop's darkness does not show.
        {"desktop dark, glass", [&] { appearance.setSystemIsDark(false); }, false, false},
        {"system theme", [&] { appearance.setTheme(NotchTheme::system); }, true, true},
        {"desktop dark, system", [&] { appearance.setSystemIsDark(true); }, true, true},
    };
    // Changes apply in order and are never undone, so each one sees the state the earlier ones
    // left.
    for (const Change& change : changes) {
        const int panelBefore = panel.revision();
        const int closedBefore = closed.revision();
        change.apply();
        EXPECT_EQ(panel.revision() != panelBefore, change.panel) << change.name;
        EXPECT_EQ(closed.revision() != closedBefore, change.closed) << change.name;
    }
}

TEST_F(PanelPreviewTest, ColoursPerThemeAndShadow) {
    const QSize size(420, 190);
    // Black theme: an opaque black panel below the dots row.
    QImage black = NotchPreview::picture(size, 2);
    EXPECT_EQ(pixel(black, 210, 80).rgb(), QColor(0, 0, 0).rgb());
    // The first dot carries the accent.
    const double dotsLeft = 210 - (9 * 5 + 8 * 5) / 2.0;
    EXPECT_EQ(pixel(black, dotsLeft + 2.5, 9.5).rgb(),
              Palette::color(appearance.accentColor()).rgb());

    // Light system theme: a light grey panel.
    appearance.setTheme(NotchTheme::system);
    appearance.setSystemIsDark(false);
    QImage light = NotchPreview::picture(size, 2);
    EXPECT_EQ(pixel(light, 210, 80).rgb(), QColor::fromRgbF(0.97, 0.97, 0.97).rgb());

    // Glass: the wallpaper shows through the panel.
    appearance.setTheme(NotchTheme::glass);
    appearance.setSystemIsDark(true);
    QImage glass = NotchPreview::picture(size, 2);
    const QColor through = pixel(glass, 210, 80);
    // Glass must be neither black (channel sum over 20) nor a plain light fill (red under 160).
    EXPECT_GT(through.red() + through.green() + through.blue(), 20);
    EXPECT_LT(through.red(), 160);

    // The shadow darkens the wallpaper under the panel only while it is on.
    appearance.setTheme(NotchTheme::black);
    // Sampled 8 points below the panel, where only the shadow can differ between the two pictures.
    const double below = NotchPreview::layout(appearance).panelHeight + 8;
    const QColor shaded = pixel(NotchPreview::picture(size, 2), 210, below);
    appearance.setShowsShadow(false);
    const QColor bare = pixel(NotchPreview::picture(size, 2), 210, below);
    // The shadow must cost more than 8 units of lightness.
    EXPECT_LT(shaded.lightness() + 8, bare.lightness());
}

TEST_F(PanelPreviewTest, ClosedNotchStaysBlackWithDarkMarksInLightMode) {
    appearance.setTheme(NotchTheme::system);
    appearance.setSystemIsDark(false);
    appearance.setTint(AccentTint::rose);
    ClosedPreview closed;
    closed.resize(400, 40);
    const QImage image = render(closed, Qt::white);
    const ClosedPreview::Layout layout = ClosedPreview::layout(appearance);
    // The notch is centred in the 400-point widget; the 8 added to y below places the layout's
    // square in widget coordinates.
    const double left = 200 - layout.notchWidth / 2;
    EXPECT_EQ(pixel(image, 200, 20).rgb(), QColor(0, 0, 0).rgb());
    // The square uses the tint's on-dark ink, since the notch stays black.
    EXPECT_EQ(
        pixel(image, left + layout.square->center().x(), 8 + layout.square->center().y()).rgb(),
        Palette::color(ink(AccentTint::rose).onDark).rgb());
    // The band behind it is black at 11 % over white.
    EXPECT_NEAR(pixel(image, 10, 20).red(), 255 * 0.89, 2);
}

// Four cases cover each theme with both darkness values where it matters. Each draws the 190-point
// panel preview above a 40-point closed preview at y 200 in one 460×250 host.
TEST_F(PanelPreviewTest, Snapshots) {
    struct Case {
        const char* name;
        NotchTheme theme;
        bool dark;
        ClosedStyle style;
    };
    for (const Case& c :
         {Case{"preview-black", NotchTheme::black, true, ClosedStyle::rich},
          Case{"preview-glass", NotchTheme::glass, true, ClosedStyle::compact},
          Case{"preview-system-light", NotchTheme::system, false, ClosedStyle::off},
          Case{"preview-system-dark", NotchTheme::system, true, ClosedStyle::rich}}) {
        appearance.setTheme(c.theme);
        appearance.setSystemIsDark(c.dark);
        appearance.setClosedStyle(c.style);
        QWidget host;
        host.resize(460, 250);
        NotchPreview panel(&host);
        panel.setGeometry(0, 0, 460, 190);
        ClosedPreview closed(&host);
        closed.setGeometry(0, 200, 460, 40);
        EXPECT_TRUE(saveSnapshot(render(host, c.dark ? Qt::black : Qt::white), c.name));
    }
}
