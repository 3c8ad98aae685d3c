/*
 * Checks NotchLayout's sizes: each page's unscaled content height and the panel measurements under
 * scale and density combinations. Heights are the base values multiplied by both factors and
 * rounded.
 */
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"
#include "StatePrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(NotchLayout, BaseHeightsPerPage) {
    // Indexed by page id, so the order must match the NotchPage cases: player 170, calendar 142,
    // planner 262, and so on.
    const double heights[] = {170, 142, 262, 236, 244, 262, 244, 244, 244};
    for (NotchPage page : allCases<NotchPage>()) {
        EXPECT_EQ(NotchLayout::baseContentHeight(page), heights[id(page)])
            << rawValue(page).toStdString();
    }
}

// Worked rows: compact and tight give a player height of 144, and 144 − 6 − 5 − 7 = 126. Large and
// roomy give 170 × 1.1 × 1.077 = 201.4 → 201, and 201 − 11 − 13 = 177.
TEST(NotchLayout, SizesByScaleAndDensity) {
    const struct {
        PanelScale scale;
        Density density;
        double width, player, device, empty, horizontal, bottom, dotsBottom, playerArea;
    } cases[] = {
        // player: round(170 × scale × density); area: player − 6 − 5 − dots bottom.
        {PanelScale::regular, Density::regular, 470, 170, 104, 120, 18, 14, 10, 149},
        {PanelScale::compact, Density::tight, 400, 144, 88, 102, 14, 11, 7, 126},
        {PanelScale::large, Density::roomy, 540, 201, 123, 142, 22, 17, 13, 177},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.scale).toStdString() + " " + rawValue(c.density).toStdString());
        MemoryDefaultsStore store;
        Appearance appearance(store);
        appearance.setScale(c.scale);
        appearance.setDensity(c.density);
        EXPECT_EQ(NotchLayout::panelWidth(appearance), c.width);
        EXPECT_EQ(NotchLayout::contentHeight(NotchPage::player, appearance), c.player);
        EXPECT_EQ(NotchLayout::deviceHeight(appearance), c.device);
        EXPECT_EQ(NotchLayout::emptyHeight(appearance), c.empty);
        EXPECT_EQ(NotchLayout::horizontalPadding(appearance), c.horizontal);
        EXPECT_EQ(NotchLayout::bottomPadding(appearance), c.bottom);
        EXPECT_EQ(NotchLayout::pageDotsBottom(appearance), c.dotsBottom);
        EXPECT_EQ(NotchLayout::pageAreaHeight(NotchPage::player, appearance), c.playerArea);
    }
}
