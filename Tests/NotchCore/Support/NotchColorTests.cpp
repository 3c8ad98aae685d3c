/*
 * Checks NotchColor's luminance and contrast against fixed values, shows that channels outside 0
 * to 1 are clamped only inside luminance, and checks that a NotchInk picks its light or dark
 * colour by a flag and hashes by value.
 */
#include "NotchCore/Support/NotchColor.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace quillmere;

TEST(NotchColor, LuminanceAndContrastFollowTheGuideline) {
    const NotchColor white{1, 1, 1};
    EXPECT_DOUBLE_EQ(NotchColor::panelDark.luminance(), 0.0);
    EXPECT_DOUBLE_EQ(white.luminance(), 1.0);
    // Pure black against white gives the largest ratio, 21, and swapping the two arguments gives
    // the same.
    EXPECT_DOUBLE_EQ(NotchColor::panelDark.contrast(white), 21.0);
    EXPECT_DOUBLE_EQ(white.contrast(NotchColor::panelDark), 21.0);
    EXPECT_DOUBLE_EQ(NotchColor::markBlue.contrast(NotchColor::markBlue), 1.0);
}

TEST(NotchColor, ChannelsAreClampedAndUseTheGuidelineThreshold) {
    struct Case {
        NotchColor color;
        NotchColor same;
    } cases[] = {
        {{1.5, 0, 0}, {1, 0, 0}},
        {{-0.2, 0.5, 0}, {0, 0.5, 0}},
        {{0, 0, 7}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        // Each raw colour must give the luminance of its clamped twin: 1.5 counts as 1, -0.2 as 0
        // and 7 as 1.
        EXPECT_DOUBLE_EQ(c.color.luminance(), c.same.luminance());
    }
    // Exactly at the threshold the linear branch applies.
    EXPECT_DOUBLE_EQ((NotchColor{0.03928, 0, 0}).luminance(), 0.2126 * (0.03928 / 12.92));
    // Out-of-range values are stored unchanged.
    EXPECT_EQ((NotchColor{1.5, -0.2, 0}).red, 1.5);
}

TEST(NotchInk, ResolvesByTheDarkFlag) {
    // A false flag yields the light variant and true the dark one.
    EXPECT_EQ(NotchInk::danger.resolved(false), (NotchColor{0.78, 0.16, 0.2}));
    EXPECT_EQ(NotchInk::danger.resolved(true), (NotchColor{0.98, 0.3, 0.36}));
    EXPECT_EQ(NotchInk::success.onDark, NotchColor::markGreen);
    EXPECT_EQ(NotchInk::warning.onDark, NotchColor::markAmber);
    EXPECT_EQ(NotchInk::info.onDark, NotchColor::markBlue);
    // The light variants keep their contrast on the light panel.
    for (const NotchInk& ink :
         {NotchInk::success, NotchInk::warning, NotchInk::danger, NotchInk::info}) {
        EXPECT_GT(ink.onLight.contrast(NotchColor::panelLight),
                  ink.onDark.contrast(NotchColor::panelLight));
    }
}

TEST(NotchInk, HashesByValue) {
    // The second ink, rebuilt from parts, equals success, so equal inks must hash alike and the
    // set keeps one.
    std::unordered_set<NotchInk> inks{NotchInk::success,
                                      NotchInk{NotchColor::markGreen, {0.08, 0.48, 0.22}}};
    EXPECT_EQ(inks.size(), 1u);
}
