#include "NotchUI/Standby/StandbyWindowController.h"

#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/X11/InputMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "FakeInputGrab.h"
#include "ModelHarness.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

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
    FakeInputGrab grab;
    bool compositor = true;
    bool locked = false;
    std::function<void()> lockRequest;
    StandbyWindowController controller{
        harness.model, StandbyWindowController::Environment{
                           harness.scheduler, harness.clock, screens, input,
                           [this] { return compositor; }, &grab, [this] { return locked; },
                           [this](std::function<void()> handler) {
                               lockRequest = std::move(handler);
                               return [this] { lockRequest = nullptr; };
                           }}};
    int dismissals = 0;

    struct Trigger {
        const char* name;
        std::function<void()> fire;
    };
    // What starts a locker: the session asked to lock, the X server's screen saver turning on.
    std::vector<Trigger> lockerStarts() {
        return {{"the session asked to lock", [this] { lockRequest(); }},
                {"the X screen saver turned on", [this] { grab.screenSaverOn(); }}};
    }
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
    grab.press();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissals, 1);
    for (const auto& window : windows) {
        EXPECT_TRUE(!window || !window->isVisible()) << "no time passed";
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.fadingCount(), 0);
}

// However the screen ends, the keys and buttons that are down then stay the screen's until they
// are released: by a key the grab itself sees, by the raw monitor, or by the idle watcher, which
// may learn of the key before the grab reads it.
TEST_F(StandbyWindowControllerTest, TheKeysThatEndTheScreenAreHeldUntilReleased) {
    struct Case {
        const char* name;
        std::function<void()> end;
        int dismissals;
    };
    const std::vector<Case> cases{
        {"a key or button the grab sees", [this] { grab.press(); }, 1},
        {"the raw monitor",
         [this] {
             grab.keysDown = true;
             input.input();
         },
         1},
        {"the idle watcher",
         [this] {
             grab.keysDown = true;
             controller.hide();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissals = 0;
        controller.show(Reason::idle);
        ASSERT_TRUE(grab.held);
        c.end();
        EXPECT_FALSE(controller.isVisible());
        EXPECT_EQ(dismissals, c.dismissals);
        EXPECT_TRUE(grab.held) << "let go while the key is down";
        EXPECT_FALSE(grab.handler) << "no more input is the screen's end";
        harness.scheduler.advance(5);
        EXPECT_TRUE(grab.held);
        grab.letGo();
        EXPECT_FALSE(grab.held);
        const int takes = grab.takes;
        harness.scheduler.advance(5);
        EXPECT_EQ(grab.takes, takes) << "taken again after the screen went";
    }
}

// A screen that shows again before the keys that ended the last one are released keeps the grab.
TEST_F(StandbyWindowControllerTest, AScreenShownAgainKeepsTheGrabThroughTheRelease) {
    controller.show(Reason::idle);
    grab.press();
    ASSERT_FALSE(controller.isVisible());
    ASSERT_TRUE(grab.releasing);
    harness.scheduler.advance(StandbyWindowController::fadeOutDuration);
    controller.show(Reason::idle);
    grab.letGo();
    EXPECT_TRUE(grab.held);
    grab.press();
    EXPECT_FALSE(controller.isVisible()) << "its keys end the new screen";
    EXPECT_EQ(dismissals, 2);
}

// Another client (a menu, another screen saver) held the keyboard when the screen showed.
TEST_F(StandbyWindowControllerTest, AGrabAnotherClientKeepsIsTakenOnceItIsFree) {
    grab.refuses = true;
    controller.show(Reason::idle);
    EXPECT_FALSE(grab.held);
    EXPECT_TRUE(controller.wantsGrab());
    harness.scheduler.advance(1);
    EXPECT_GE(grab.takes, 2) << "tried again";
    grab.refuses = false;
    harness.scheduler.advance(1);
    EXPECT_TRUE(grab.held);
    grab.release(); // lost
    harness.scheduler.advance(1);
    EXPECT_TRUE(grab.held) << "taken again";
    grab.press();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissals, 1);
}

// A locker needs the keyboard and pointer: over the lock nothing is held, and a lock under an
// idle screen lets them go, whether it comes as the locked screen or as the session's lock state
// (as with a screen opened from the menu, which the idle watcher does not know of). So does what
// starts a locker, which may give up before it has locked if it finds them held.
TEST_F(StandbyWindowControllerTest, TheLockLetsTheGrabGo) {
    std::vector<Trigger> cases{
        {"the locked screen", [this] { controller.show(Reason::locked); }},
        {"the session's lock state",
         [this] {
             locked = true;
             harness.scheduler.advance(1);
         }},
    };
    for (const Trigger& start : lockerStarts()) {
        cases.push_back(start);
    }
    for (const Trigger& c : cases) {
        SCOPED_TRACE(c.name);
        locked = false;
        controller.show(Reason::idle);
        ASSERT_TRUE(grab.held);
        c.fire();
        EXPECT_FALSE(grab.held);
        EXPECT_FALSE(controller.wantsGrab());
        EXPECT_TRUE(controller.isVisible());
        EXPECT_EQ(controller.currentReason(), Reason::idle) << "the windows stay as they are";
        const int takes = grab.takes;
        harness.scheduler.advance(5);
        EXPECT_EQ(grab.takes, takes) << "not taken again while it shows";
        controller.hide();
        EXPECT_FALSE(grab.held);
    }
    locked = true;
    const int takes = grab.takes;
    controller.show(Reason::locked);
    harness.scheduler.advance(5);
    EXPECT_EQ(grab.takes, takes) << "the locked screen takes nothing";
}

// The screen has ended but the key that ended it is still down: a locker starting now gets the
// keyboard at once, not once the key is released.
TEST_F(StandbyWindowControllerTest, ALockerStartingWhileTheEndingKeyIsDownGetsTheKeyboard) {
    for (const Trigger& start : lockerStarts()) {
        SCOPED_TRACE(start.name);
        controller.show(Reason::idle);
        grab.press();
        ASSERT_FALSE(controller.isVisible());
        ASSERT_TRUE(grab.releasing);
        start.fire();
        EXPECT_FALSE(grab.held);
        grab.letGo();
    }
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
    grab.refuses = true;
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
