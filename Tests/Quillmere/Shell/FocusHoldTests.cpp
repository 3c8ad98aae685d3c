/*
 * Tests FocusHold against a fake focus control and the fixture's model. The fixture installs the
 * hold in its constructor and counts the recheck callback it passes. Each test then drives the
 * model's notification preferences, its notification state or the fake's own flags, calls apply()
 * and reads the fake's counters. The counters show whether the hold was enabled, disabled or
 * released.
 */
#include "FakeFocusControl.h"
#include "QtPrinters.h"
#include "ShellFixture.h"

#include "NotchCore/System/FocusControl.h"
#include "Quillmere/FocusHold.h"

using namespace quillmere;

namespace {

class FocusHoldTest : public test::ShellTest {
protected:
    FocusHoldTest() {
        // Counting the recheck callback lets InstallWiresTheModel see that model.recheckAccess()
        // reaches it.
        hold.install([this] { ++rechecks; });
    }

    void setOnlyInNotch(bool on) {
        model.modifyNotificationPreferences(
            [on](NotificationPreferences& p) { p.onlyInNotch = on; });
    }
    // The hold is applied by hand after a state change, whereas setOnlyInNotch counts on the
    // preferences handler to apply it.
    void setMirror(NotificationService::State state) {
        model.setNotificationState(state);
        hold.apply();
    }

    test::FakeFocusControl control;
    // Declared after control, so the fake it refers to is built before the hold and outlives it.
    FocusHold hold{control, model};
    int rechecks = 0;
};

TEST_F(FocusHoldTest, InstallWiresTheModel) {
    // install() runs exactly one check on the control.
    EXPECT_EQ(control.checks, 1);
    control.onChange(true);
    EXPECT_EQ(model.focusShortcutsInstalled(), std::optional<bool>(true));

    EXPECT_EQ(model.toggleFocus(), AppModel::FocusToggle::switched(!model.focus().isActive));
    model.recheckAccess();
    EXPECT_EQ(rechecks, 1);

    const int checks = control.checks;
    control.onFailure(true);
    EXPECT_EQ(control.checks, checks + 1) << "a failed run is followed by a fresh check";
}

TEST_F(FocusHoldTest, HoldFollowsOnlyInNotchAndTheMirror) {
    setMirror(NotificationService::State::running());
    EXPECT_EQ(control.enables, 0);

    setOnlyInNotch(true); // the preferences handler applies the hold
    EXPECT_EQ(control.enables, 1);
    EXPECT_TRUE(hold.isHeldForNotch());
    hold.apply();
    EXPECT_EQ(control.enables, 1) << "already holding";

    setMirror(NotificationService::State::needsAccess());
    EXPECT_EQ(control.disables, 1);
    EXPECT_FALSE(hold.isHeldForNotch());
    hold.apply();
    EXPECT_EQ(control.disables, 1);
}

TEST_F(FocusHoldTest, FocusTheUserSwitchedOnStaysOn) {
    control.holding = true; // switched on from the control page
    hold.apply();
    EXPECT_EQ(control.disables, 0);
    EXPECT_EQ(control.forcedDisables, 0);
}

TEST_F(FocusHoldTest, HoldLeftByAnEarlierRunIsReleasedOnce) {
    // A hold left by an earlier run is released by the first apply(); the second finds nothing
    // left to release, and neither counts as a disable.
    control.staleHold = true;
    hold.apply();
    hold.apply();
    EXPECT_EQ(control.staleReleases, 1);
    EXPECT_EQ(control.disables, 0);
}

TEST_F(FocusHoldTest, NewShortcutNamesReachTheControl) {
    NotificationPreferences prefs = model.notificationPreferences();
    prefs.focusShortcuts = {QStringLiteral("On"), QStringLiteral("Off")};
    model.setNotificationPreferences(prefs);
    EXPECT_EQ(control.names.on, QStringLiteral("On"));
}

} // namespace
