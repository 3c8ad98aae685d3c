// The standby windows and the idle watcher on a real X server: windows per display, stacking,
// input shapes, dismissal by XTest input seen through the raw input monitor, and the hold on the
// keyboard and pointer, also under a real window manager.
#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/Standby/ScreenSaverIdleTime.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/Standby/StandbyWindowController.h"
#include "NotchUI/X11/X11InputGrab.h"
#include "NotchUI/X11/X11WindowShape.h"
#include "NotchUI/X11/XInputRawMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "FakeInput.h"
#include "ModelHarness.h"
#include "QtPrinters.h"
#include "WindowManager.h"
#include "X11DesktopStandIns.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

void pumpFor(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

// A plain window that counts the presses it receives.
class Target final : public QWidget {
public:
    Target() { setWindowTitle(QStringLiteral("target")); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class StandbyX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
        ASSERT_TRUE(input.isConnected());
        Appearance::shared().setSpeed(MotionSpeed::off);
        screens.screenList = {{QStringLiteral("left"), QRectF(0, 0, 960, 1080), {}},
                              {QStringLiteral("right"), QRectF(960, 0, 960, 1080), {}}};
        controller = std::make_unique<StandbyWindowController>(
            harness.model,
            StandbyWindowController::Environment{
                QtScheduler::shared(), SystemClock::shared(), screens, monitor, {}, &grab});
        controller->onDismiss = [this] { ++dismissals; };
        input.moveTo({100, 100});
        pumpFor(100);
    }
    void TearDown() override {
        controller.reset();
        Appearance::shared().reset();
    }

    bool exposed() {
        for (const auto& window : controller->windows()) {
            if (!window || !QTest::qWaitForWindowExposed(window, 20000)) {
                return false;
            }
        }
        return true;
    }
    // Waits until the shown windows have gone and the raw monitor is listening.
    void showAndSettle(IdleWatcher::Reason reason) {
        controller->show(reason);
        ASSERT_TRUE(exposed());
        pumpFor(200);
    }

    ModelHarness harness{700'000'000};
    FakeScreenProvider screens;
    XInputRawMonitor monitor;
    X11InputGrab grab;
    FakeInput input;
    std::unique_ptr<StandbyWindowController> controller;
    int dismissals = 0;
};

TEST_F(StandbyX11, OneWindowPerDisplayAboveTheNotch) {
    NotchPanel panel(QRect(800, 0, 320, 40), QtScheduler::shared());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 20000));

    showAndSettle(IdleWatcher::Reason::idle);
    ASSERT_EQ(controller->windows().size(), 2);
    const QList<xcb_window_t> order = input.stacking();
    const auto place = [&](QWidget* window) {
        return order.indexOf(xcb_window_t(window->winId()));
    };
    for (int i = 0; i < 2; ++i) {
        QWidget* window = controller->windows()[i];
        EXPECT_EQ(window->geometry(), screens.screenList[i].geometry.toRect());
        EXPECT_GT(place(window), place(&panel)) << "above the notch panel";
        auto* screen = qobject_cast<StandbyScreen*>(window);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->hint().has_value());
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
        EXPECT_FALSE(window->isActiveWindow());
    }
}

TEST_F(StandbyX11, LockedWindowsLetInputThroughToTheWindowBelow) {
    Target below;
    below.setGeometry(200, 200, 300, 300);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below, 20000));

    showAndSettle(IdleWatcher::Reason::locked);
    for (const auto& window : controller->windows()) {
        EXPECT_FALSE(qobject_cast<StandbyScreen*>(window.data())->hint().has_value());
        EXPECT_EQ(X11WindowShape::inputRegion(window), QRegion()) << "no input at all";
    }
    input.moveTo({350, 350});
    input.click();
    EXPECT_TRUE(pumpUntil([&] { return below.presses == 1; })) << "the click reached below";
}

TEST_F(StandbyX11, MouseInputDismissesOnce) {
    struct Case {
        const char* name;
        std::function<void(FakeInput&)> act;
    };
    const std::vector<Case> cases{
        {"move",
         [](FakeInput& in) {
             in.moveTo({1500, 700});
         }},
        {"click", [](FakeInput& in) { in.click(1); }},
        {"scroll", [](FakeInput& in) { in.click(5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissals = 0;
        showAndSettle(IdleWatcher::Reason::idle);
        ASSERT_TRUE(controller->hasGlobalMonitor());
        c.act(input);
        ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
        // More input while the windows fade does nothing.
        input.moveTo({10, 10});
        input.click();
        pumpFor(200);
        EXPECT_EQ(dismissals, 1);
        EXPECT_FALSE(controller->hasGlobalMonitor());
        EXPECT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }))
            << "the faded windows are gone";
    }
}

// The key that ends the screen is the screen's, whichever of the raw monitor and the grab sees it
// first; once it is released, the next key is the window's again.
TEST_F(StandbyX11, AKeyToOurWindowDismissesAndIsTheScreens) {
    QLineEdit field;
    field.setGeometry(100, 100, 300, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 20000));
    field.setFocus();

    showAndSettle(IdleWatcher::Reason::idle);
    ASSERT_TRUE(grab.isHeld());
    input.key(0x61); // the keysym of "a"
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
    EXPECT_EQ(dismissals, 1);
    ASSERT_TRUE(pumpUntil([&] { return !grab.isHeld(); })) << "let go with the key";
    input.key(0x62); // "b"
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }));
    EXPECT_EQ(field.text(), QStringLiteral("b")) << "the key that ended the screen reached it";
}

// Another client held the keyboard when the screen showed (a menu, a screen saver): the screen
// takes it once it is free, and a click then ends it without reaching the window below.
TEST_F(StandbyX11, TheGrabIsTakenOnceAnotherClientLetsGo) {
    Target below;
    below.setGeometry(200, 200, 300, 300);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below, 20000));
    input.moveTo({350, 350});
    pumpFor(100);

    x11standins::OwnConnection other;
    xcb_grab_keyboard_reply_t* held =
        xcb_grab_keyboard_reply(other.connection,
                                xcb_grab_keyboard(other.connection, 0, other.root, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(held);

    showAndSettle(IdleWatcher::Reason::idle);
    EXPECT_FALSE(grab.isHeld()) << "the other client has it";
    xcb_ungrab_keyboard(other.connection, XCB_CURRENT_TIME);
    other.sync();
    ASSERT_TRUE(pumpUntil([&] { return grab.isHeld(); })) << "taken once free";

    input.click();
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible() && !grab.isHeld(); }));
    EXPECT_EQ(dismissals, 1);
    pumpFor(200);
    EXPECT_EQ(below.presses, 0) << "the click that ended the screen reached the window below";
    input.click();
    EXPECT_TRUE(pumpUntil([&] { return below.presses == 1; })) << "the next click does";
}

// Lockers that follow the X screen saver start when it turns on, forced (`xset s activate`) or by
// the server's own timer, and may give up if the keyboard stays held: a second client's grab
// succeeds soon after, with the screen still up.
TEST_F(StandbyX11, TheXScreenSaverTurningOnLetsALockerGrab) {
    showAndSettle(IdleWatcher::Reason::idle);
    ASSERT_TRUE(pumpUntil([&] { return grab.isHeld(); }));

    x11standins::OwnConnection locker;
    const auto grabKeyboard = [&] {
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            locker.connection,
            xcb_grab_keyboard(locker.connection, 0, locker.root, XCB_CURRENT_TIME,
                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool held = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return held;
    };
    ASSERT_FALSE(grabKeyboard()) << "the screen holds it";
    xcb_force_screen_saver(locker.connection, XCB_SCREEN_SAVER_ACTIVE);
    locker.sync();
    EXPECT_TRUE(pumpUntil(grabKeyboard)) << "the locker never got the keyboard";
    EXPECT_TRUE(controller->isVisible());
    EXPECT_FALSE(controller->wantsGrab()) << "taken again once the locker lets go";
    xcb_ungrab_keyboard(locker.connection, XCB_CURRENT_TIME);
    xcb_force_screen_saver(locker.connection, XCB_SCREEN_SAVER_RESET);
    locker.sync();
}

// Under openbox, with a window of the program active, a screen that came by idleness ends on a
// key that the idle watcher sees first: the key reaches no window, and Alt+F4 closes nothing.
TEST_F(StandbyX11, UnderAWindowManagerTheKeysThatEndAnIdleScreenReachNothing) {
    ASSERT_TRUE(ScreenSaverIdleTime::seconds().has_value()) << "the screen-saver extension";
    WindowManager manager;
    ASSERT_TRUE(manager.isRunning()) << manager.error().toStdString();
    constexpr quint32 alt = 0xffe9;
    constexpr quint32 f4 = 0xffc1;
    constexpr quint32 q = 0x71;
    struct Case {
        const char* name;
        std::vector<quint32> keys; // pressed in this order, released in the other
    };
    const std::vector<Case> cases{{"a letter", {q}}, {"Alt+F4", {alt, f4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit field;
        field.setWindowTitle(QStringLiteral("note"));
        field.setGeometry(200, 200, 300, 40);
        field.show();
        field.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 20000));
        field.setFocus();

        IdleWatcher watcher({1, true, false}, QtScheduler::shared(), SystemClock::shared(),
                            {[] { return ScreenSaverIdleTime::seconds(); }, {}, {}, {}, {}, {}});
        watcher.onShow = [&](IdleWatcher::Reason reason) { controller->show(reason); };
        watcher.onHide = [&] { controller->hide(); };
        controller->onDismiss = [&] { watcher.evaluate(); };
        watcher.start();
        ASSERT_TRUE(pumpUntil([&] { return watcher.isShowing(); }, 30000));
        ASSERT_TRUE(exposed());
        ASSERT_TRUE(pumpUntil([&] { return grab.isHeld(); }));

        // The first key is down on the server; the idle watcher takes the screen down before the
        // program has read a single event.
        input.press(c.keys.front());
        ASSERT_LT(ScreenSaverIdleTime::seconds().value_or(100), IdleWatcher::wakeThreshold);
        watcher.evaluate();
        EXPECT_FALSE(controller->isVisible());
        // Not back while the keys come, however long they take.
        watcher.setPreferences({StandbyPreferences::allowedDelays.back(), true, false});
        pumpFor(200);
        for (size_t i = 1; i < c.keys.size(); ++i) {
            input.press(c.keys[i]);
            pumpFor(200);
        }
        for (auto key = c.keys.rbegin(); key != c.keys.rend(); ++key) {
            input.release(*key);
            pumpFor(200);
        }
        EXPECT_TRUE(pumpUntil([&] { return !grab.isHeld(); })) << "let go once released";
        pumpFor(500);
        EXPECT_TRUE(field.isVisible()) << "the window manager closed the window";
        EXPECT_EQ(field.text(), QString()) << "the keys reached the window";
        input.key(0x62); // "b"
        EXPECT_TRUE(pumpUntil([&] { return field.text() == QStringLiteral("b"); }))
            << "the next key does";
        watcher.stop();
        controller->onDismiss = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
    }
}

TEST_F(StandbyX11, DisplayChangesRebuildOrRefit) {
    showAndSettle(IdleWatcher::Reason::idle);
    const QPointer<QWidget> first = controller->windows()[0];

    screens.screenList[0].geometry = QRectF(0, 0, 800, 600);
    emit screens.screensChanged();
    ASSERT_EQ(controller->windows().size(), 2);
    EXPECT_EQ(controller->windows()[0], first) << "the same window, refitted";
    EXPECT_TRUE(pumpUntil([&] { return first->geometry() == QRect(0, 0, 800, 600); }));

    screens.screenList.removeLast();
    emit screens.screensChanged();
    ASSERT_EQ(controller->windows().size(), 1);
    EXPECT_TRUE(pumpUntil([&] { return first.isNull(); })) << "rebuilt with new windows";
    ASSERT_TRUE(exposed());
    EXPECT_TRUE(controller->isVisible());
}

TEST(IdleWatcherX11, ShowsAfterTheDelayWithoutInputAndHidesOnAMove) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    FakeInput input;
    ASSERT_TRUE(input.isConnected());
    ASSERT_TRUE(ScreenSaverIdleTime::seconds().has_value()) << "the screen-saver extension";
    IdleWatcher::Probes probes;
    std::optional<double> idleAtShow;
    probes.idleSeconds = [] { return ScreenSaverIdleTime::seconds(); };
    IdleWatcher watcher({2, true, false}, QtScheduler::shared(), SystemClock::shared(), probes);
    int hides = 0;
    watcher.onShow = [&](IdleWatcher::Reason) { idleAtShow = ScreenSaverIdleTime::seconds(); };
    watcher.onHide = [&] { ++hides; };
    input.moveTo({300, 300});
    watcher.start();
    EXPECT_FALSE(watcher.isShowing());
    ASSERT_TRUE(pumpUntil([&] { return watcher.isShowing(); }, 30000));
    ASSERT_TRUE(idleAtShow.has_value());
    EXPECT_GE(*idleAtShow, 2.0);
    input.moveTo({400, 400});
    EXPECT_TRUE(pumpUntil([&] { return hides == 1; }, 30000));
    EXPECT_FALSE(watcher.isShowing());
}

} // namespace
