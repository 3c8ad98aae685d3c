#include "NotchUI/Standby/StandbyWindowController.h"

#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/X11/InputMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "ModelHarness.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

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
    bool compositor = true;
    StandbyWindowController controller{harness.model, StandbyWindowController::Environment{
                                                          harness.scheduler, harness.clock, screens,
                                                          input, [this] { return compositor; }}};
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
    QWidget other;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&other, &press);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissals, 1);
    for (const auto& window : windows) {
        EXPECT_TRUE(!window || !window->isVisible()) << "no time passed";
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller.fadingCount(), 0);
}

TEST_F(StandbyWindowControllerTest, AKeyReachingTheApplicationDismissesAndGoesOn) {
    QWidget other;
    controller.show(Reason::idle);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&other, &press);
    EXPECT_TRUE(controller.isVisible()) << "after the key has reached its target";
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissals, 1);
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
