#include "NotchUI/Standby/StandbyWindowController.h"

#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/X11/InputMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "ModelHarness.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSet>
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
    QSet<quint32> held; // the keys held down, by native scan code
    StandbyWindowController controller{harness.model,
                                       StandbyWindowController::Environment{
                                           harness.scheduler, harness.clock, screens, input,
                                           [this] { return compositor; }, [this] { return held; }}};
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

// A window of the program under the screen, counting the key events that reach it.
class KeyTarget final : public QWidget {
public:
    QList<QEvent::Type> received;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            received << event->type();
        }
        return QWidget::event(event);
    }
};

// Sends a key event as Qt does; for a press, first the override that asks whether the window
// takes the key rather than a shortcut: whether that was taken, which keeps any shortcut from it.
bool send(QWidget& target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
          quint32 scanCode = 0) {
    bool overridden = false;
    if (type == QEvent::KeyPress) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, scanCode, 0, 0);
        override.ignore();
        QCoreApplication::sendEvent(&target, &override);
        overridden = override.isAccepted();
    }
    QKeyEvent event(type, key, modifiers, scanCode, 0, 0);
    QCoreApplication::sendEvent(&target, &event);
    return overridden;
}

// The screen came by itself over a window of the program, which keeps the keyboard. The key that
// ends the screen and the keys pressed while it is held are the screen's: Alt+F4 ends the screen
// and closes nothing, however late F4 comes after Alt. The first key without them goes on.
TEST_F(StandbyWindowControllerTest, TheKeysThatEndTheScreenAreTheScreens) {
    struct Case {
        const char* name;
        bool secondKeyAfterTheScreenWent;
    };
    for (const Case& c :
         {Case{"F4 before the screen goes", false}, Case{"F4 after the screen went", true}}) {
        SCOPED_TRACE(c.name);
        KeyTarget under;
        under.show();
        controller.show(Reason::idle);
        EXPECT_TRUE(send(under, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
        EXPECT_TRUE(controller.isVisible()) << "ends once the key is handled";
        if (c.secondKeyAfterTheScreenWent) {
            QCoreApplication::processEvents();
            EXPECT_FALSE(controller.isVisible());
        }
        EXPECT_TRUE(send(under, QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier))
            << "no shortcut of the window";
        send(under, QEvent::KeyRelease, Qt::Key_F4, Qt::AltModifier);
        send(under, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
        QCoreApplication::processEvents();
        EXPECT_FALSE(controller.isVisible());
        EXPECT_TRUE(under.received.isEmpty()) << under.received.size() << " key events";

        EXPECT_FALSE(send(under, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
        EXPECT_EQ(under.received, QList<QEvent::Type>{QEvent::KeyPress});
    }
    EXPECT_EQ(dismissals, 2);
}

// The raw monitor tells of Alt before Alt itself reaches the program: the screen is gone when
// Alt, then F4, come. They are still the screen's: Alt was held when it ended.
TEST_F(StandbyWindowControllerTest, KeysHeldWhenTheRawMonitorEndedTheScreenAreTheScreens) {
    constexpr quint32 altCode = 64;
    constexpr quint32 f4Code = 70;
    KeyTarget under;
    under.show();
    controller.show(Reason::idle);
    held = {altCode};
    input.input();
    EXPECT_FALSE(controller.isVisible());
    held.clear();
    EXPECT_TRUE(send(under, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, altCode));
    EXPECT_TRUE(send(under, QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier, f4Code));
    send(under, QEvent::KeyRelease, Qt::Key_F4, Qt::AltModifier, f4Code);
    send(under, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, altCode);
    EXPECT_TRUE(under.received.isEmpty()) << under.received.size() << " key events";
    EXPECT_FALSE(send(under, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38));
    EXPECT_EQ(under.received, QList<QEvent::Type>{QEvent::KeyPress});
    EXPECT_EQ(dismissals, 1);
}

// Alt let go over another client's window: the next key without it is the window's again.
TEST_F(StandbyWindowControllerTest, AKeyWithoutTheHeldOnesReachesItsWindow) {
    KeyTarget under;
    under.show();
    controller.show(Reason::idle);
    send(under, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(dismissals, 1);
    send(under, QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
    send(under, QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier);
    EXPECT_EQ(under.received, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease}));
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
