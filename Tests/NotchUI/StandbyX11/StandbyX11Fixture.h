#pragma once

// What the standby tests on a real X server share: the standby windows over two displays of the
// test's server with a real input shield, the user's input through XTest, a clock the test holds
// for telling fights, and other clients that grab the keyboard as lockers and menus do.
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Standby/StandbyWindowController.h"
#include "NotchUI/X11/X11InputShield.h"
#include "NotchUI/X11/XInputRawMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "FakeInput.h"
#include "FakeScheduler.h"
#include "ModelHarness.h"
#include "X11DesktopStandIns.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace quillmere::test {

// The shield's clock: the system's until a test holds it, then moved by hand only. Read on the
// shield's thread.
class HeldClock final : public Clock {
public:
    Date now() const override { return SystemClock::shared().now(); }
    double monotonic() const override {
        return held_ ? at_.load() : SystemClock::shared().monotonic();
    }
    void hold() {
        at_ = SystemClock::shared().monotonic();
        held_ = true;
    }
    void advance(double seconds) { at_ = at_.load() + seconds; }

private:
    std::atomic<bool> held_ = false;
    std::atomic<double> at_ = 0;
};

// A plain window that counts the presses it receives.
class Target final : public QWidget {
public:
    Target() { setWindowTitle(QStringLiteral("target")); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// A screen locker's grab of the keyboard and the pointer, tried as lockers try it: again and again
// for a while (a second here, where the lockers users run give up after 1.2 to 3 s).
class LockerGrab {
public:
    bool take(int milliseconds = 1000) {
        QElapsedTimer timer;
        timer.start();
        do {
            if (grab()) {
                return true;
            }
            QThread::msleep(10);
        } while (timer.elapsed() < milliseconds);
        return false;
    }
    void release() {
        xcb_ungrab_pointer(x11.connection, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(x11.connection, XCB_CURRENT_TIME);
        x11.sync();
    }

private:
    bool grab() {
        auto* keys =
            xcb_grab_keyboard_reply(x11.connection,
                                    xcb_grab_keyboard(x11.connection, 0, x11.root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool keyboard = keys && keys->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(keys);
        if (!keyboard) {
            return false;
        }
        auto* buttons = xcb_grab_pointer_reply(
            x11.connection,
            xcb_grab_pointer(x11.connection, 0, x11.root, XCB_EVENT_MASK_BUTTON_PRESS,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr);
        const bool pointer = buttons && buttons->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(buttons);
        if (!pointer) {
            xcb_ungrab_keyboard(x11.connection, XCB_CURRENT_TIME);
            x11.sync();
        }
        return pointer;
    }

    x11standins::OwnConnection x11;
};

// A text field of the program's own that has the keyboard.
inline void focusField(QLineEdit& field) {
    field.setGeometry(100, 100, 300, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 20000));
    field.setFocus();
}

class StandbyX11 : public ::testing::Test {
public:
    // Runs the event loop until `done` holds or the generous deadline has passed.
    static bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return done();
    }

    static void pumpFor(int milliseconds) {
        pumpUntil([] { return false; }, milliseconds);
    }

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
                QtScheduler::shared(), SystemClock::shared(), screens, monitor, {}, &shield});
        controller->onDismiss = [this] { ++dismissals; };
        input.moveTo({100, 100});
        pumpFor(100);
    }
    void TearDown() override {
        controller.reset();
        Appearance::shared().reset();
    }

    // The controller replaces its list of windows when a screen ends, which may happen while
    // this waits: the windows are looked at through a copy, and one that goes meanwhile is not
    // exposed.
    bool exposed() {
        const QList<QPointer<QWidget>> shown = controller->windows();
        for (const QPointer<QWidget>& window : shown) {
            const bool came = pumpUntil([&] {
                return !window || (window->windowHandle() && window->windowHandle()->isExposed());
            });
            if (!came || !window) {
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
    HeldClock clock;
    // Times the shield's looks at another client's grab: they run only when a test advances it.
    ManualClock grabClock;
    FakeScheduler grabChecks{grabClock};
    X11InputShield shield{clock, grabChecks};
    FakeInput input;
    std::unique_ptr<StandbyWindowController> controller;
    int dismissals = 0;
};

} // namespace quillmere::test
