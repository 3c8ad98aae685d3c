#include "NotchUI/Standby/StandbyWindowController.h"

#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/X11/InputMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "CategoryLog.h"
#include "FakeInputShield.h"
#include "ModelHarness.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;
using Reason = IdleWatcher::Reason;

namespace {

class FakeInputMonitor final : public InputMonitor {
public:
    bool start(std::function<void()> handler) override {
        if (refuses) {
            return false;
        }
        this->handler = std::move(handler);
        return true;
    }
    void stop() override { handler = nullptr; }
    void input() {
        if (handler) {
            const auto copy = handler;
            copy();
        }
    }

    bool refuses = false;
    std::function<void()> handler;
};

class StandbyWindowControllerTest : public ::testing::Test {
protected:
    StandbyWindowControllerTest() {
        Appearance::shared().setSpeed(MotionSpeed::off);
        screens.screenList = {{QStringLiteral("a"), QRectF(0, 0, 800, 600), {}},
                              {QStringLiteral("b"), QRectF(800, 0, 800, 600), {}}};
        controller.onDismiss = [this] { ++dismissals; };
    }
    ~StandbyWindowControllerTest() override { Appearance::shared().reset(); }

    ModelHarness harness{700'000'000};
    FakeScreenProvider screens;
    FakeInputMonitor input;
    FakeInputShield shield;
    bool compositor = true;
    StandbyWindowController controller{
        harness.model,
        StandbyWindowController::Environment{harness.scheduler, harness.clock, screens, input,
                                             [this] { return compositor; }, &shield}};
    int dismissals = 0;
};

TEST_F(StandbyWindowControllerTest, ShowWhileShownChangesNothingEvenForAnotherReason) {
    controller.show(Reason::idle);
    const auto windows = controller.windows();
    ASSERT_EQ(windows.size(), 2);
    controller.show(Reason::locked);
    EXPECT_EQ(controller.currentReason(), Reason::idle);
    EXPECT_EQ(controller.windows(), windows);
    EXPECT_TRUE(qobject_cast<StandbyScreen*>(windows[0].data())->hint().has_value());
    EXPECT_FALSE(windows[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(StandbyWindowControllerTest, LockedWindowsIgnoreTheMouseAndShowNoHint) {
    controller.show(Reason::locked);
    for (const auto& window : controller.windows()) {
        EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_FALSE(qobject_cast<StandbyScreen*>(window.data())->hint().has_value());
    }
}

TEST_F(StandbyWindowControllerTest, InputDismissesOnceAndTheWindowsFadeOut) {
    controller.show(Reason::idle);
    const auto windows = controller.windows();
    input.input();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(input.handler) << "the monitor is removed";
    input.input();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(controller.fadingCount(), 2);
    harness.scheduler.advance(StandbyWindowController::fadeOutDuration - 0.01);
    EXPECT_TRUE(windows[0]->isVisible()) << "still fading";
    harness.scheduler.advance(0.02);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.fadingCount(), 0);
}

// Without a compositor the windows' opacity shows nowhere: a fade would only hold the black
// screen for its length after the key.
TEST_F(StandbyWindowControllerTest, WithoutACompositorTheWindowsGoAtOnce) {
    compositor = false;
    controller.show(Reason::idle);
    const auto windows = controller.windows();
    ASSERT_EQ(windows.size(), 2);
    shield.press();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissals, 1);
    for (const auto& window : windows) {
        EXPECT_TRUE(!window || !window->isVisible()) << "no time passed";
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.fadingCount(), 0);
}

// However the screen ends, the keys and buttons pressed on it stay the screen's until they are
// released: by a key the shield sees, by the raw monitor, or by the idle watcher, which may learn
// of the key before the shield reads it.
TEST_F(StandbyWindowControllerTest, TheKeysThatEndTheScreenAreTheScreensUntilReleased) {
    struct Case {
        const char* name;
        std::function<void()> end;
        int dismissals;
    };
    const std::vector<Case> cases{
        {"a key or button the shield sees", [this] { shield.press(); }, 1},
        {"the raw monitor",
         [this] {
             shield.keysDown = true;
             input.input();
         },
         1},
        {"the idle watcher",
         [this] {
             shield.keysDown = true;
             controller.hide();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissals = 0;
        controller.show(Reason::idle);
        ASSERT_TRUE(shield.up);
        c.end();
        EXPECT_FALSE(controller.isVisible());
        EXPECT_EQ(dismissals, c.dismissals);
        EXPECT_TRUE(shield.up) << "lowered while the key is down";
        EXPECT_FALSE(shield.handler) << "no more input is the screen's end";
        shield.letGo();
        EXPECT_FALSE(shield.up);
        const int raises = shield.raises;
        harness.scheduler.advance(5);
        EXPECT_EQ(shield.raises, raises) << "raised again after the screen went";
    }
}

// The shield can no longer keep the input: another program fights it, or its X connection is gone
// (its client killed) while the screen shows or cannot be made anew when it shows. The screen
// ends at once, as input ends it, so that whatever has the keys is seen rather than typed into
// under the clock, and the log says why, apart from a menu that holds the keys for a while.
TEST_F(StandbyWindowControllerTest, AShieldThatCannotKeepTheInputEndsTheScreen) {
    struct Case {
        const char* name;
        std::function<void(FakeInputShield&)> before;
        std::function<void(FakeInputShield&)> during;
        const char* said;
    };
    const auto nothing = [](FakeInputShield&) {};
    const std::vector<Case> cases{
        {"a fight", nothing, [](FakeInputShield& one) { one.fight(); },
         "другая программа не отдаёт ему ввод"},
        {"the connection lost", nothing, [](FakeInputShield& one) { one.cut(); },
         "его щит потерял соединение с X-сервером"},
        {"the connection gone by the rise", [](FakeInputShield& one) { one.lostOnRise = true; },
         nothing, "его щит не соединился с X-сервером"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeInputShield own;
        StandbyWindowController screen{
            harness.model, StandbyWindowController::Environment{
                               harness.scheduler, harness.clock, screens, input, {}, &own}};
        int ends = 0;
        screen.onDismiss = [&] { ++ends; };
        CategoryLog log("com.orvak.notch.window");
        c.before(own);
        screen.show(Reason::idle);
        c.during(own);
        EXPECT_FALSE(screen.isVisible());
        EXPECT_EQ(ends, 1);
        EXPECT_FALSE(own.up) << "no key held it";
        EXPECT_EQ(log.count(QString::fromUtf8(c.said)), 1);
        EXPECT_EQ(log.count(QStringLiteral("не получил клавиатуру")), 0);
        own.fight();
        own.cut();
        EXPECT_EQ(ends, 1);
    }
}

// A shield that has no connection and can make none (the X server at its client limit): no idle
// screen shows, however often one comes, since every key would reach the window under it; the
// owner is told at once each time, and a screen shows again once the shield can connect. A locked
// screen takes no input and needs no shield.
TEST_F(StandbyWindowControllerTest, AScreenWhoseShieldCannotConnectNeverShows) {
    CategoryLog log("com.orvak.notch.window");
    shield.unconnected = true;
    const auto built = [] {
        const QWidgetList all = QApplication::allWidgets();
        return std::count_if(all.begin(), all.end(), [](QWidget* one) {
            return qobject_cast<StandbyScreen*>(one) != nullptr;
        });
    };
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto before = built();
    for (int rise = 1; rise <= 3; ++rise) {
        SCOPED_TRACE(rise);
        controller.show(Reason::idle);
        EXPECT_FALSE(controller.isVisible());
        EXPECT_EQ(built(), before) << "a window of the screen was made";
        EXPECT_EQ(dismissals, rise);
        EXPECT_EQ(shield.raises, 0);
        EXPECT_EQ(log.count(QStringLiteral("его щит не соединился с X-сервером")), rise);
    }
    controller.show(Reason::locked);
    EXPECT_TRUE(controller.isVisible());
    controller.hide();
    harness.scheduler.advance(StandbyWindowController::fadeOutDuration);

    shield.unconnected = false;
    controller.show(Reason::idle);
    EXPECT_TRUE(controller.isVisible());
    EXPECT_TRUE(shield.up);
}

// A screen that shows again before the keys that ended the last one are released keeps the shield
// through the release.
TEST_F(StandbyWindowControllerTest, AScreenShownAgainKeepsTheShieldThroughTheRelease) {
    controller.show(Reason::idle);
    shield.press();
    ASSERT_FALSE(controller.isVisible());
    ASSERT_TRUE(shield.lowering);
    harness.scheduler.advance(StandbyWindowController::fadeOutDuration);
    controller.show(Reason::idle);
    shield.letGo();
    EXPECT_TRUE(shield.up);
    shield.press();
    EXPECT_FALSE(controller.isVisible()) << "its keys end the new screen";
    EXPECT_EQ(dismissals, 2);
}

// Over the locked screen the locker has the input: nothing is raised. A lock under an idle screen
// changes nothing: the shield keeps no locker from the keyboard, and the first key after the
// locker is the screen's.
TEST_F(StandbyWindowControllerTest, OnlyTheIdleScreenRaisesTheShield) {
    controller.show(Reason::locked);
    EXPECT_EQ(shield.raises, 0);
    controller.hide();
    controller.show(Reason::idle);
    ASSERT_TRUE(shield.up);
    controller.show(Reason::locked);
    EXPECT_TRUE(shield.up);
    EXPECT_EQ(shield.raises, 1);
    controller.hide();
    EXPECT_FALSE(shield.up);
}

// The screen's windows on new displays lie below the shield.
TEST_F(StandbyWindowControllerTest, WindowsBuiltForNewDisplaysAreShieldedAgain) {
    controller.show(Reason::idle);
    screens.screenList.removeLast();
    emit screens.screensChanged();
    EXPECT_EQ(controller.windows().size(), 1);
    EXPECT_EQ(shield.raises, 2);
    EXPECT_TRUE(shield.up);
}

TEST_F(StandbyWindowControllerTest, HideWhileHiddenCallsNothing) {
    controller.hide();
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(controller.fadingCount(), 0);
    controller.show(Reason::idle);
    controller.hide();
    EXPECT_EQ(dismissals, 0) << "a hide by the owner is no dismissal";
}

TEST_F(StandbyWindowControllerTest, RefusedMonitorLeavesTheOwnersHide) {
    input.refuses = true;
    shield.refuses = true;
    controller.show(Reason::idle);
    EXPECT_FALSE(controller.hasGlobalMonitor());
    EXPECT_TRUE(controller.isVisible());
    controller.hide();
    EXPECT_FALSE(controller.isVisible());
}

TEST_F(StandbyWindowControllerTest, NoDisplaysNoWindows) {
    screens.screenList.clear();
    controller.show(Reason::idle);
    EXPECT_TRUE(controller.windows().isEmpty());
    EXPECT_TRUE(controller.isVisible());
}

} // namespace
