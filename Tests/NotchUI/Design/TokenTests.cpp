/*
 * Tests the design tokens: palette colours in the dark and light looks, status tones, the glass
 * panel, lengths by density, scale and corner, font sizes and weights, and the installed interface
 * font. Contrast is measured in this file with its own blending and relative-luminance helpers.
 * Each colour is first laid over what sits below it, so translucent tokens are judged as they
 * appear on screen. Every test that changes the shared Appearance holds an AppearanceReset, so it
 * starts and ends at the defaults with a dark desktop. `useLightAppearance` switches to the system
 * theme on a light desktop.
 */
#include "NotchCore/Settings/AccentTint.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/NotchColor.h"
#include "NotchUI/Design/AppStyle.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"
#include "QtPrinters.h"
#include "ViewTesting.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quillmere;

namespace {

QColor white(double a) {
    return QColor::fromRgbF(1, 1, 1, a);
}
QColor black(double a) {
    return QColor::fromRgbF(0, 0, 0, a);
}

// `top` laid over `below` as a compositor blends them, in sRGB.
QColor over(const QColor& top, const QColor& below) {
    // Uses straight alpha blending and ignores the alpha of `below`. The result is opaque, since
    // `fromRgbF` defaults alpha to 1. For example, white(0.5) over black gives grey 0.5.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                            top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}

double luminance(const QColor& color) {
    const auto linear = [](double c) {
        // The standard sRGB linearisation: channels at or below 0.04045 scale linearly, and
        // brighter ones follow the 2.4 power curve.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // Alpha is ignored, so callers must composite a colour with `over` before measuring it.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The WCAG contrast ratio. It is the same whichever colour comes first and runs from 1 for
    // equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void useLightAppearance() {
    // The light look needs both the system theme and a light desktop.
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
}

} // namespace

TEST(Palette, NeutralsFollowTheAppearance) {
    test::AppearanceReset reset;
    // Each row pairs a token getter with the colour it must return in the dark look and in the
    // light look.
    const struct {
        QColor (*token)();
        QColor dark;
        QColor light;
    } rows[] = {
        {&Palette::textPrimary, white(1), black(1)},
        {&Palette::textSecondary, white(0.56), black(0.62)},
        {&Palette::textTertiary, white(0.32), black(0.40)},
        {&Palette::surface, white(0.07), black(0.06)},
        {&Palette::surfaceStrong, white(0.13), black(0.11)},
        {&Palette::stroke, white(0.10), black(0.14)},
        {&Palette::track, white(0.18), black(0.16)},
        {&Palette::panel, black(1), QColor::fromRgbF(0.97, 0.97, 0.97)},
        {&Palette::closedPanel, black(1), black(1)},
        // The default tint: bright in the dark look, deep in the light one.
        {&Palette::onAccentText, black(1), white(1)},
        {&Palette::success, Palette::color(NotchInk::success.onDark),
         Palette::color(NotchInk::success.onLight)},
        {&Palette::warning, Palette::color(NotchInk::warning.onDark),
         Palette::color(NotchInk::warning.onLight)},
        {&Palette::danger, Palette::color(NotchInk::danger.onDark),
         Palette::color(NotchInk::danger.onLight)},
        {&Palette::info, Palette::color(NotchInk::info.onDark),
         Palette::color(NotchInk::info.onLight)},
    };
    for (const auto& row : rows) {
        // Each row starts from the dark defaults, because the previous row left the light look in
        // place.
        test::AppearanceReset::reset();
        EXPECT_EQ(row.token(), row.dark) << row.dark.name(QColor::HexArgb).toStdString();
        useLightAppearance();
        EXPECT_EQ(row.token(), row.light) << row.light.name(QColor::HexArgb).toStdString();
    }
    // The last row left the light look set, so the scheme reads light here. The reset object
    // restores the defaults when the test ends.
    EXPECT_EQ(Palette::colorScheme(), Palette::ColorScheme::light);
}

// The text of every kind of button and tile against its fill, as drawn over the opaque panel or
// window, in both looks and with every tint: at least 4.5:1.
TEST(Palette, TextOnEveryButtonAndTileIsLegible) {
    test::AppearanceReset reset;
    for (const bool light : {false, true}) {
        // Every tint in both looks. The reset at each step keeps the previous tint and theme from
        // carrying over.
        for (const AccentTint tint : allCases<AccentTint>()) {
            test::AppearanceReset::reset();
            if (light) {
                useLightAppearance();
            }
            Appearance::shared().setTint(tint);
            const QString where =
                QStringLiteral("%1, %2").arg(light ? "light" : "dark", rawValue(tint));
            const QPalette windows = AppStyle::palette();
            const QColor panel = Palette::panel();
            // A copy of the window palette with the accent colours in it, so that `buttonFill`
            // draws an accent button.
            QPalette accentButton = windows;
            accentButton.setColor(QPalette::Button, Palette::accent());
            accentButton.setColor(QPalette::ButtonText, Palette::onAccentText());
            // Tiles and chips sit on the panel, so translucent surfaces are laid over the panel
            // colour first. white(0.07) over a black panel gives an opaque grey of 0.07.
            const QColor surface = over(Palette::surface(), panel);
            const QColor chosenChip = over(Palette::accent(), panel);
            const struct {
                const char* name;
                QColor text;
                QColor fill;
            } pairs[] = {
                {"push button", windows.color(QPalette::ButtonText),
                 AppStyle::buttonFill(windows, QStyle::State_None)},
                {"push button, pressed", windows.color(QPalette::ButtonText),
                 AppStyle::buttonFill(windows, QStyle::State_Sunken)},
                {"accent button", Palette::onAccentText(),
                 AppStyle::buttonFill(accentButton, QStyle::State_None)},
                {"accent button, pressed", Palette::onAccentText(),
                 AppStyle::buttonFill(accentButton, QStyle::State_Sunken)},
                {"removal button", Palette::danger(),
                 AppStyle::buttonFill(windows, QStyle::State_None)},
                {"tile off, symbol", Palette::textPrimary(), surface},
                {"tile off, title", Palette::textSecondary(), surface},
                {"tile on", Palette::onAccentText(), Palette::accent()},
                {"chip", Palette::textSecondary(), surface},
                {"chip chosen", Palette::onAccentText(), chosenChip},
                {"key", Palette::textPrimary(), surface},
                {"key of an operation", Palette::accentOnSurface(),
                 over(Palette::surfaceStrong(), panel)},
                {"key of the result", Palette::onAccentText(), Palette::accent()},
                {"selection", windows.color(QPalette::HighlightedText),
                 windows.color(QPalette::Highlight)},
            };
            for (const auto& pair : pairs) {
                // Each fill is laid over the window colour as well. Fills already made opaque by
                // `over` pass through this step unchanged.
                const QColor fill = over(pair.fill, windows.color(QPalette::Window));
                // The text is blended onto its fill before measuring, so translucent texts such as
                // the secondary text count at their visible strength.
                EXPECT_GE(contrast(over(pair.text, fill), fill), Palette::legibleContrast)
                    << pair.name << ", " << where.toStdString() << ": "
                    << pair.text.name(QColor::HexArgb).toStdString() << " on "
                    << fill.name().toStdString();
            }
        }
    }
}

TEST(Palette, TextOnAFillIsWhiteWhereItReadsElseBlack) {
    EXPECT_EQ(Palette::textOn(QColor(0x7a, 0x42, 0xdb)), white(1));
    EXPECT_EQ(Palette::textOn(QColor(0xd2, 0xb4, 0xfe)), black(1));
    EXPECT_EQ(Palette::textOn(Qt::black), white(1));
    EXPECT_EQ(Palette::textOn(Qt::white), black(1));
    // The two ends of the contrast scale: 21 for black on white, 1 for a colour on itself.
    EXPECT_NEAR(Palette::contrast(Qt::black, Qt::white), 21, 1e-9);
    EXPECT_NEAR(Palette::contrast(QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80)), 1, 1e-9);
}

TEST(Palette, StatusTonesUseTheInksAndTheSecondaryText) {
    test::AppearanceReset reset;
    using Tone = NotificationStatus::Tone;
    for (bool light : {false, true}) {
        test::AppearanceReset::reset();
        if (light) {
            useLightAppearance();
        }
        EXPECT_EQ(Palette::tone(Tone::good), Palette::success());
        EXPECT_EQ(Palette::tone(Tone::warning), Palette::warning());
        EXPECT_EQ(Palette::tone(Tone::bad), Palette::danger());
        EXPECT_EQ(Palette::tone(Tone::quiet), Palette::textSecondary());
    }
    // The loop ended in the light look, so the quiet tone is the light secondary text, the same
    // value as in the first test's row.
    EXPECT_EQ(Palette::tone(Tone::quiet), black(0.62));
}

TEST(Palette, GlassPanelIsTranslucentAndBlackIsOpaque) {
    test::AppearanceReset reset;
    // The default theme paints an opaque panel with no blur behind it.
    EXPECT_EQ(Palette::panel().alphaF(), 1);
    EXPECT_FALSE(Palette::panelIsBlurred());
    Appearance::shared().setTheme(NotchTheme::glass);
    EXPECT_TRUE(Palette::panelIsBlurred());
    // The glass panel is black at alpha 0.62, and its scheme reads dark.
    EXPECT_NEAR(Palette::panel().alphaF(), 0.62, 1e-4);
    EXPECT_EQ(Palette::panel().rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(Palette::colorScheme(), Palette::ColorScheme::dark);
}

// Where nothing blurs behind it, the glass panel is dark enough that its primary and secondary
// texts keep a contrast of 4.5 over a white window as over a black one; with a blur it keeps its
// designed clarity.
TEST(Palette, UnblurredGlassKeepsTheTextLegible) {
    test::AppearanceReset reset;
    // Outside glass, the fill does not depend on the blur; under glass, only the unblurred fill
    // differs from the panel.
    EXPECT_EQ(Palette::panelFill(false), Palette::panel());
    Appearance::shared().setTheme(NotchTheme::glass);
    EXPECT_EQ(Palette::panelFill(true), Palette::panel());
    const QColor unblurred = Palette::panelFill(false);
    EXPECT_GE(unblurred.alphaF(), Palette::unblurredGlassOpacity - 1e-3);
    EXPECT_LT(unblurred.alphaF(), 1);
    // Yellow is a bright window colour as well as white; black checks the dark end.
    for (const QColor& window : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::yellow)}) {
        const QColor background = over(unblurred, window);
        for (const QColor& text : {Palette::textPrimary(), Palette::textSecondary()}) {
            EXPECT_GE(contrast(over(text, background), background), 4.5)
                << window.name().toStdString() << " " << text.alphaF();
        }
    }
    // The designed clarity alone would not do over a white window.
    const QColor white = QColor(Qt::white);
    const QColor designed = over(Palette::panel(), white);
    // Secondary text white(0.56) over the designed panel (black at 0.62 over white, about 0.38
    // grey) blends to about 0.73. That gives a contrast near 3.5, below 4.5.
    EXPECT_LT(contrast(over(Palette::textSecondary(), designed), designed), 4.5);
}

TEST(Palette, CollapsedNotchColoursIgnoreTheTheme) {
    test::AppearanceReset reset;
    Appearance::shared().setTint(AccentTint::graphite);
    useLightAppearance();
    // The OnDark colours keep their dark-look values under the light look, while `Palette::accent`
    // gives the deeper light-look shade of the same tint.
    EXPECT_EQ(Palette::OnDark::accent(), QColor::fromRgbF(0.76, 0.78, 0.82));
    EXPECT_EQ(Palette::accent(), QColor::fromRgbF(0.4, 0.42, 0.46));
    EXPECT_EQ(Palette::OnDark::primary(), white(1));
    EXPECT_EQ(Palette::OnDark::secondary(), white(0.56));
    EXPECT_EQ(Palette::OnDark::track(), white(0.18));
    EXPECT_EQ(Palette::OnDark::danger(), Palette::color(NotchInk::danger.onDark));
    // The accent follows the tint on every read.
    Appearance::shared().setTint(AccentTint::teal);
    // Read again after the tint changes, the accent shows the new tint.
    EXPECT_EQ(Palette::OnDark::accent(), QColor::fromRgbF(0.18, 0.78, 0.8));
}

TEST(Metric, LengthsFollowDensityScaleAndCorners) {
    test::AppearanceReset reset;
    Appearance& a = Appearance::shared();
    const struct {
        Density density;
        double pad, vPad;
    } densities[] = {{Density::tight, 16, 8}, {Density::regular, 20, 10}, {Density::roomy, 24, 12}};
    for (const auto& d : densities) {
        a.setDensity(d.density);
        EXPECT_EQ(Metric::hPad(), d.pad);
        EXPECT_EQ(Metric::vPad(), d.vPad);
        // The row gap always equals the vertical padding of the density.
        EXPECT_EQ(Metric::rowGap(), d.vPad);
    }
    a.setScale(PanelScale::compact);
    a.setDensity(Density::tight);
    // Tile height depends on both scale and density: 39 for compact and tight, 54 for large and
    // roomy.
    EXPECT_EQ(Metric::tileHeight(), 39);
    a.setScale(PanelScale::large);
    a.setDensity(Density::roomy);
    EXPECT_EQ(Metric::tileHeight(), 54);

    a.setScale(PanelScale::compact);
    a.setCorner(CornerStyle::sharp);
    EXPECT_EQ(Metric::chipRadius(), 4);
    // The card radius is 12 in both cases, so only the chip radius follows scale and corner style.
    EXPECT_EQ(Metric::cardRadius(), 12);
    a.setScale(PanelScale::large);
    a.setCorner(CornerStyle::round);
    EXPECT_EQ(Metric::chipRadius(), 13);
    EXPECT_EQ(Metric::cardRadius(), 12);

    const struct {
        PanelScale scale;
        double width;
    } widths[] = {{PanelScale::compact, 126}, {PanelScale::regular, 148}, {PanelScale::large, 170}};
    for (const auto& w : widths) {
        a.setScale(w.scale);
        EXPECT_EQ(Metric::calcDisplayWidth(), w.width);
    }
    // The last two values are checked at the defaults.
    test::AppearanceReset::reset();
    EXPECT_EQ(Metric::sliderTrackHeight(), 14);
    EXPECT_EQ(Metric::artworkSize(), 64);
}

TEST(Typo, SizesScaleAndWeightsAreFixed) {
    test::AppearanceReset reset;
    const struct {
        PanelScale scale;
        int tiny, display, body;
    } rows[] = {{PanelScale::compact, 9, 38, 12},
                {PanelScale::regular, 10, 40, 13},
                {PanelScale::large, 10, 43, 14}};
    for (const auto& row : rows) {
        Appearance::shared().setScale(row.scale);
        EXPECT_EQ(Typo::tiny().pixelSize(), row.tiny);
        EXPECT_EQ(Typo::display().pixelSize(), row.display);
        EXPECT_EQ(Typo::body().pixelSize(), row.body);
    }
    // Weights stay fixed while the sizes above change with the scale.
    EXPECT_EQ(Typo::caption().weight(), QFont::Normal);
    EXPECT_EQ(Typo::captionStrong().weight(), QFont::DemiBold);
    EXPECT_EQ(Typo::overline().weight(), QFont::Bold);
    EXPECT_EQ(Typo::mono().weight(), QFont::Medium);
    EXPECT_EQ(Typo::display().weight(), QFont::Light);
    EXPECT_EQ(Typo::numeric(20, QFont::Bold).weight(), QFont::Bold);
    EXPECT_EQ(Typo::title().family(), Fonts::family());
}

// The family must be installed with all five weights, and its digits must all be as wide as
// each other in every weight: clocks and percentages would jitter otherwise.
TEST(Fonts, EveryWeightHasDigitsOfEqualWidth) {
    // ASSERT stops here, so a missing font gives one clear message instead of a failure for every
    // weight.
    ASSERT_TRUE(Fonts::isInstalled()) << "the interface font is missing: run scripts/setup";
    for (const QFont::Weight weight :
         {QFont::Light, QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        const QFont font = Fonts::font(13, weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), Fonts::family());
        // An exact weight match fails if the system picks another weight or face instead of the
        // requested one.
        EXPECT_EQ(info.weight(), weight) << info.styleName().toStdString();
        const QFontMetricsF metrics(font);
        const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
        EXPECT_GT(zero, 0);
        for (char digit = '1'; digit <= '9'; ++digit) {
            // Each digit 1 to 9 is compared with the advance of 0, at every weight.
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero)
                << digit << " at weight " << weight;
        }
        // The Russian texts need the Cyrillic letters in the same face.
        EXPECT_TRUE(metrics.inFontUcs4(U'Ж'));
    }
}
