/*
 * Tests the appearance settings section against the shared Appearance. Picking an item or flipping
 * a switch as a user would must write the matching member. Changes made elsewhere must show in the
 * row summaries and pickers. Exactly one tint swatch is ringed, and the delay row hides while
 * hover opening is off. Reset takes effect at once, and delay titles are formatted from seconds.
 * The expected titles are the Russian ones.
 */
#include "../Design/ViewTesting.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/WindowChrome.h"
#include "NotchUI/Settings/AppearanceSection.h"
#include "NotchUI/Settings/ClosedPreview.h"
#include "NotchUI/Settings/NotchPreview.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsSwitch.h"

#include <QComboBox>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Members are built in declaration order, so the reset exists before the section and outlives it.
class AppearanceSectionTest : public ::testing::Test {
protected:
    AppearanceReset reset;
    Appearance& appearance = Appearance::shared();
    AppearanceSection section{appearance};

    // Chooses the picker item whose value is `value`, as the user would.
    static void choose(SettingsRow* row, const QVariant& value) {
        QComboBox* box = row->picker();
        ASSERT_NE(box, nullptr);
        // A failed assertion here returns from this helper only, not from the test.
        const int index = box->findData(value);
        ASSERT_GE(index, 0) << value.toString().toStdString();
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand, as a
        // user's pick would.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    static void flip(SettingsRow* row) { row->toggleSwitch()->click(); }
};

} // namespace

// Seconds become rounded milliseconds: 0.0005 gives 0.5 ms, shown as "1 мс". Zero, negative and
// non-finite values read "Мгновенно". 1e300 seconds is 1e303 ms, written out in full digits.
TEST_F(AppearanceSectionTest, DelayTitles) {
    struct Case {
        double seconds;
        QString title;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, "Мгновенно"},
        {0.08, "80 мс"},
        {0.14, "140 мс"},
        {0.25, "250 мс"},
        {0.4, "400 мс"},
        {0.6, "600 мс"},
        {0.0005, "1 мс"},
        {-1, "Мгновенно"},
        {nan, "Мгновенно"},
        {inf, "Мгновенно"},
        {-inf, "Мгновенно"},
        // Far beyond any integer: written from the double, never converted.
        {1e300, QString::number(std::round(1e303), 'f', 0) + " мс"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppearanceSection::delayTitle(c.seconds), c.title) << c.seconds;
    }
}

TEST_F(AppearanceSectionTest, EachControlWritesItsMember) {
    choose(section.themeRow(), "glass");
    EXPECT_EQ(appearance.theme(), NotchTheme::glass);
    choose(section.scaleRow(), "large");
    EXPECT_EQ(appearance.scale(), PanelScale::large);
    choose(section.cornerRow(), "round");
    EXPECT_EQ(appearance.corner(), CornerStyle::round);
    choose(section.densityRow(), "tight");
    EXPECT_EQ(appearance.density(), Density::tight);
    choose(section.speedRow(), "off");
    EXPECT_EQ(appearance.speed(), MotionSpeed::off);
    choose(section.closedRow(), "compact");
    EXPECT_EQ(appearance.closedStyle(), ClosedStyle::compact);
    choose(section.screenRow(), "active");
    EXPECT_EQ(appearance.screen(), ScreenTarget::active);
    choose(section.delayRow(), 0.4);
    EXPECT_EQ(appearance.hoverDelay(), 0.4);
    flip(section.shadowRow());
    EXPECT_FALSE(appearance.showsShadow());
    flip(section.hoverRow());
    EXPECT_FALSE(appearance.opensOnHover());
    // The swatch at index 4 is amber.
    section.swatches()[4]->click();
    EXPECT_EQ(appearance.tint(), AccentTint::amber);
}

// Setting the appearance from code, not through the controls, must still update each row's
// summary.
TEST_F(AppearanceSectionTest, SummariesFollowTheSelection) {
    appearance.setTheme(NotchTheme::glass);
    EXPECT_EQ(section.themeRow()->text()->summary(), summary(NotchTheme::glass));
    appearance.setClosedStyle(ClosedStyle::off);
    EXPECT_EQ(section.closedRow()->text()->summary(), summary(ClosedStyle::off));
    appearance.setScreen(ScreenTarget::main);
    EXPECT_EQ(section.screenRow()->text()->summary(), summary(ScreenTarget::main));
    // A change from elsewhere shows in the picker too.
    EXPECT_EQ(section.screenRow()->picker()->currentData().toString(), "main");
}

// For every tint exactly one swatch is ringed, and it is the one showing that tint.
TEST_F(AppearanceSectionTest, ExactlyOneSwatchIsRinged) {
    for (AccentTint tint : allCases<AccentTint>()) {
        appearance.setTint(tint);
        int ringed = 0;
        for (QAbstractButton* button : section.swatches()) {
            auto* swatch = static_cast<TintSwatch*>(button);
            ringed += swatch->isRinged() ? 1 : 0;
            EXPECT_EQ(swatch->isRinged(), swatch->tint() == tint);
        }
        EXPECT_EQ(ringed, 1);
    }
    EXPECT_EQ(section.swatches()[0]->accessibleName(), "Фиолетовый");
    EXPECT_EQ(section.swatches()[0]->toolTip(), "Фиолетовый");
}

TEST_F(AppearanceSectionTest, HoverCardHidesTheDelayWhileOff) {
    // The section is shown first, since isVisible is false for any widget never shown.
    section.resize(640, 1400);
    section.show();
    EXPECT_TRUE(section.delayRow()->isVisible());
    // The delay is changed while hover opening is on, then must survive being hidden and shown
    // again.
    appearance.setHoverDelay(0.6);
    appearance.setOpensOnHover(false);
    EXPECT_FALSE(section.delayRow()->isVisible());
    EXPECT_FALSE(section.delayDivider()->isVisible());
    appearance.setOpensOnHover(true);
    EXPECT_TRUE(section.delayRow()->isVisible());
    EXPECT_EQ(section.delayRow()->picker()->currentText(), "600 мс");
    // The picker offers exactly the six allowed delays.
    QStringList titles;
    for (int i = 0; i < section.delayRow()->picker()->count(); ++i) {
        titles << section.delayRow()->picker()->itemText(i);
    }
    EXPECT_EQ(titles, QStringList({"Мгновенно", "80 мс", "140 мс", "250 мс", "400 мс", "600 мс"}));
}

// After reset the theme is black, the tint violet, there is no hot key, page wrapping is off,
// hover opening is on and the delay is 140 ms. The section's controls must show these without
// further action.
TEST_F(AppearanceSectionTest, ResetActsAtOnce) {
    appearance.setTheme(NotchTheme::glass);
    appearance.setTint(AccentTint::rose);
    appearance.setOpensOnHover(false);
    appearance.setHotKey(HotKeyCombo{45, 0x900});
    appearance.setWrapsPages(true);
    section.resetButton()->click();
    EXPECT_EQ(appearance.theme(), NotchTheme::black);
    EXPECT_EQ(appearance.tint(), AccentTint::violet);
    EXPECT_FALSE(appearance.hotKey().has_value());
    EXPECT_FALSE(appearance.wrapsPages());
    EXPECT_EQ(section.themeRow()->picker()->currentData().toString(), "black");
    EXPECT_TRUE(section.hoverRow()->toggleSwitch()->isChecked());
    EXPECT_EQ(section.delayRow()->picker()->currentText(), "140 мс");
}

TEST_F(AppearanceSectionTest, Snapshots) {
    struct Case {
        const char* name;
        bool dark;
        L10n::Language language;
    };
    for (const Case& c : {Case{"settings-appearance-dark-ru", true, L10n::Language::russian},
                          Case{"settings-appearance-light-en", false, L10n::Language::english}}) {
        L10n::setLanguage(c.language);
        appearance.setTheme(c.dark ? NotchTheme::black : NotchTheme::system);
        appearance.setSystemIsDark(c.dark);
        QWidget window;
        WindowChrome::apply(&window);
        AppearanceSection shown(appearance, &window);
        // Forty points more than the hinted height leave a margin below the content.
        shown.setGeometry(0, 0, 640, shown.sizeHint().height() + 40);
        window.resize(shown.size());
        window.show();
        EXPECT_TRUE(
            saveSnapshot(render(window, c.dark ? Qt::black : QColor(247, 247, 247)), c.name));
        // Russian is restored after each case, so later tests see the Russian titles they expect.
        L10n::setLanguage(L10n::Language::russian);
    }
}
