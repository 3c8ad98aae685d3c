/*
 * Checks Appearance's derived metrics against the scale, density, corner, theme and speed
 * settings. It also checks the free per-option functions: raw values, opacity, inks, motion
 * factors, closed-style widths, start pages and localized titles. Each metrics test builds
 * Appearance over its own MemoryDefaultsStore, so every case starts from the defaults. The
 * language tests change the global L10n language and always set Russian back, because other tests
 * expect Russian titles.
 */
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

// At default settings the metric functions only round their argument: 12.5 gives 13 and 9.5 gives
// 10. The panel width and corner radii are fixed at 470, 22 and 12, and a duration passes through
// unchanged.
TEST(AppearanceMetrics, DefaultsRoundTheArgument) {
    MemoryDefaultsStore store;
    Appearance a(store);
    EXPECT_EQ(a.padding(12.5), 13);
    EXPECT_EQ(a.fontSize(9.5), 10);
    EXPECT_EQ(a.contentHeight(46), 46);
    EXPECT_EQ(a.innerRadius(10), 10);
    EXPECT_EQ(a.panelWidth(), 470);
    EXPECT_EQ(a.expandedCornerRadius(), 22);
    EXPECT_EQ(a.closedCornerRadius(), 12);
    EXPECT_EQ(a.duration(0.3), 0.3);
}

// Scale and density together scale a content height. Compact with tight takes 300 to 255 and 200
// to 170, a factor of 0.85 in both. Large with roomy takes 300 to 355 and 200 to 237 after
// rounding.
TEST(AppearanceMetrics, ContentHeightByScaleAndDensity) {
    const struct {
        PanelScale scale;
        Density density;
        double height;
        double expected;
    } cases[] = {
        {PanelScale::compact, Density::tight, 300, 255},
        {PanelScale::regular, Density::regular, 300, 300},
        {PanelScale::large, Density::roomy, 300, 355},
        {PanelScale::compact, Density::tight, 200, 170},
        {PanelScale::regular, Density::regular, 200, 200},
        {PanelScale::large, Density::roomy, 200, 237},
    };
    // A new store and Appearance per case, so one case's scale and density never carry into the
    // next.
    for (const auto& c : cases) {
        MemoryDefaultsStore store;
        Appearance a(store);
        a.setScale(c.scale);
        a.setDensity(c.density);
        EXPECT_EQ(a.contentHeight(c.height), c.expected) << rawValue(c.scale).toStdString();
    }
}

// Density changes padding, and scale changes font size and panel width. Tight takes 10 and 16 to 8
// and 12, while roomy takes them to 12 and 20. Compact lowers 13 and 11 by one and narrows the
// panel to 400. Large raises them by one and widens it to 540.
TEST(AppearanceMetrics, PaddingFontSizeAndWidth) {
    MemoryDefaultsStore store;
    Appearance a(store);
    a.setDensity(Density::tight);
    EXPECT_EQ(a.padding(10), 8);
    EXPECT_EQ(a.padding(16), 12);
    a.setDensity(Density::roomy);
    EXPECT_EQ(a.padding(10), 12);
    EXPECT_EQ(a.padding(16), 20);

    a.setScale(PanelScale::compact);
    EXPECT_EQ(a.fontSize(13), 12);
    EXPECT_EQ(a.fontSize(11), 10);
    EXPECT_EQ(a.panelWidth(), 400);
    a.setScale(PanelScale::large);
    EXPECT_EQ(a.fontSize(13), 14);
    EXPECT_EQ(a.fontSize(11), 12);
    EXPECT_EQ(a.panelWidth(), 540);
}

// With sharp corners, an inner radius of 2 stays 2 at every scale. Sharp with compact takes 10
// down to 6, while round with large takes it up to 17, with corner radii of 34 expanded and 16
// closed.
TEST(AppearanceMetrics, InnerRadiusIsNeverBelowTwo) {
    MemoryDefaultsStore store;
    Appearance a(store);
    a.setCorner(CornerStyle::sharp);
    for (PanelScale scale : allCases<PanelScale>()) {
        a.setScale(scale);
        EXPECT_EQ(a.innerRadius(2), 2) << rawValue(scale).toStdString();
    }
    a.setScale(PanelScale::compact);
    EXPECT_EQ(a.innerRadius(10), 6);
    a.setCorner(CornerStyle::round);
    a.setScale(PanelScale::large);
    EXPECT_EQ(a.innerRadius(10), 17);
    EXPECT_EQ(a.expandedCornerRadius(), 34);
    EXPECT_EQ(a.closedCornerRadius(), 16);
}

// Glass counts as dark even on a light desktop, and the violet accent takes its dark color there.
// The system theme follows the light desktop and takes the lighter one.
TEST(AppearanceMetrics, DarknessAccentHoverAndDuration) {
    MemoryDefaultsStore store;
    Appearance a(store);
    a.setSystemIsDark(false);
    a.setTheme(NotchTheme::glass);
    EXPECT_TRUE(a.isDark());
    EXPECT_EQ(a.accentColor(), (NotchColor{0.66, 0.42, 0.98}));
    a.setTheme(NotchTheme::system);
    EXPECT_FALSE(a.isDark());
    EXPECT_EQ(a.accentColor(), (NotchColor{0.48, 0.26, 0.86}));

    a.setHoverDelay(0.6);
    EXPECT_EQ(a.effectiveHoverDelay(), 0.6);
    // Turning off hover opening makes the effective delay none rather than the stored 0.6.
    a.setOpensOnHover(false);
    EXPECT_EQ(a.effectiveHoverDelay(), std::nullopt);

    // Motion off makes every duration 0, and calm stretches 0.2 to 0.29.
    a.setSpeed(MotionSpeed::off);
    EXPECT_EQ(a.duration(0.3), 0);
    a.setSpeed(MotionSpeed::calm);
    // DOUBLE_EQ because the computed duration need not equal the literal 0.29 bit for bit.
    EXPECT_DOUBLE_EQ(a.duration(0.2), 0.29);
}

// fromRawValue matches raw values exactly: a capitalized name and the empty string both give none.
TEST(AppearanceOptions, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(fromRawValue<PanelScale>(QStringLiteral("large")), PanelScale::large);
    EXPECT_EQ(fromRawValue<PanelScale>(QStringLiteral("Large")), std::nullopt);
    EXPECT_EQ(fromRawValue<PanelScale>(QString()), std::nullopt);
    EXPECT_EQ(fromRawValue<SwipeFingers>(QStringLiteral("off")), SwipeFingers::off);
    // Every case reads back from its own raw value.
    const auto roundTrips = [](auto cases) {
        for (auto option : cases) {
            using Option = decltype(option);
            EXPECT_EQ(fromRawValue<Option>(rawValue(option)), option);
        }
    };
    roundTrips(allCases<NotchTheme>());
    roundTrips(allCases<AccentTint>());
    roundTrips(allCases<CornerStyle>());
    roundTrips(allCases<PanelScale>());
    roundTrips(allCases<Density>());
    roundTrips(allCases<MotionSpeed>());
    roundTrips(allCases<ClosedStyle>());
    roundTrips(allCases<ScreenTarget>());
    roundTrips(allCases<SwipeFingers>());
    roundTrips(allCases<StartPage>());
}

// Glass is translucent at 0.62 and blurred, while the system theme is opaque. The compact closed
// style hides the leading side and keeps the trailing one at 0.58 width; off shows neither and has
// width 0. The last start page maps to no fixed page.
TEST(AppearanceOptions, PerCaseValues) {
    EXPECT_EQ(panelOpacity(NotchTheme::glass), 0.62);
    EXPECT_TRUE(isBlurred(NotchTheme::glass));
    EXPECT_EQ(panelOpacity(NotchTheme::system), 1.0);
    EXPECT_EQ(ink(AccentTint::graphite), (NotchInk{{0.76, 0.78, 0.82}, {0.4, 0.42, 0.46}}));
    EXPECT_EQ(ink(AccentTint::amber).onLight, (NotchColor{0.66, 0.36, 0.03}));
    EXPECT_EQ(factor(MotionSpeed::quick), 0.62);
    EXPECT_TRUE(isInstant(MotionSpeed::off));
    EXPECT_FALSE(isInstant(MotionSpeed::quick));
    EXPECT_FALSE(showsLeading(ClosedStyle::compact));
    EXPECT_TRUE(showsTrailing(ClosedStyle::compact));
    EXPECT_EQ(widthFactor(ClosedStyle::compact), 0.58);
    EXPECT_FALSE(showsTrailing(ClosedStyle::off));
    EXPECT_EQ(widthFactor(ClosedStyle::off), 0);
    EXPECT_FALSE(isEnabled(SwipeFingers::off));
    EXPECT_EQ(page(StartPage::last), std::nullopt);
    // The control page is the fourth, not the third.
    EXPECT_EQ(page(StartPage::control), NotchPage::control);
    // NotchPage counts from zero, so the integer 3 checked here is the fourth page.
    EXPECT_EQ(static_cast<int>(*page(StartPage::control)), 3);
}

// Russian is the language in effect at the start. After the English checks the test switches back,
// so later tests still get Russian titles.
TEST(AppearanceOptions, TitlesFollowTheLanguage) {
    EXPECT_EQ(title(NotchTheme::black), QStringLiteral("Чёрная"));
    EXPECT_EQ(summary(ClosedStyle::compact),
              QStringLiteral("Вырез расширяется вправо на узкую полоску."));
    EXPECT_EQ(title(StartPage::last), QStringLiteral("Последняя открытая"));
    EXPECT_EQ(title(StartPage::shelf), QStringLiteral("Полка"));
    L10n::setLanguage(L10n::Language::english);
    EXPECT_EQ(title(AccentTint::teal), QStringLiteral("Teal"));
    EXPECT_EQ(title(StartPage::player), QStringLiteral("Player"));
    L10n::setLanguage(L10n::Language::russian);
    EXPECT_EQ(title(MotionSpeed::off), QStringLiteral("Без анимаций"));
}

// Blur is the compositing manager's to give: glass promises it only where one does.
TEST(AppearanceOptions, GlassPromisesBlurOnlyWhereTheCompositorGivesIt) {
    EXPECT_TRUE(summary(NotchTheme::glass).contains(QStringLiteral("композитный менеджер")));
    L10n::setLanguage(L10n::Language::english);
    const QString english = summary(NotchTheme::glass);
    // Russian is restored right after reading the English summary, so the remaining tests see
    // Russian text.
    L10n::setLanguage(L10n::Language::russian);
    EXPECT_TRUE(english.contains(QStringLiteral("compositing manager"))) << english.toStdString();
}
