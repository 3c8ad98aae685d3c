// The standby windows and the idle watcher on a real X server: windows per display, stacking,
// input shapes, and dismissal by XTest input seen through the raw input monitor.
#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/Standby/ScreenSaverIdleTime.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/Standby/StandbyWindowController.h"
#include "NotchUI/X11/X11WindowShape.h"
#include "NotchUI/X11/XInputRawMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "FakeInput.h"
#include "ModelHarness.h"
#include "QtPrinters.h"
#include "X11DesktopStandIns.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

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
            harness.model, StandbyWindowController::Environment{
                               QtScheduler::shared(), SystemClock::shared(), screens, monitor});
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

// The key that ends the screen is the screen's, whichever of the raw monitor and the key itself
// comes first; the next key is the window's again.
TEST_F(StandbyX11, AKeyToOurWindowDismissesAndIsTheScreens) {
    QLineEdit field;
    field.setGeometry(100, 100, 300, 40);
    field.show();
    field.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 20000));
    field.setFocus();

    showAndSettle(IdleWatcher::Reason::idle);
    input.key(0x61); // the keysym of "a"
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
    EXPECT_EQ(dismissals, 1);
    input.key(0x62); // "b"
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }));
    EXPECT_EQ(field.text(), QStringLiteral("b")) << "the key that ended the screen reached it";
}

TEST_F(StandbyX11, ShownOnRequestAKeyEndsItWhileAnotherClientHadTheFocus) {
    // Another client's window has the keyboard, as a window manager's does under its own.
    const xcb_window_t other = input.holdFocus();
    ASSERT_NE(other, xcb_window_t(XCB_NONE));

    // Shown by idleness it leaves the focus where it is: the idle watcher sees keys end the idle
    // time.
    showAndSettle(IdleWatcher::Reason::idle);
    EXPECT_FALSE(controller->takesKeys());
    EXPECT_EQ(input.focus(), other);
    controller->hide();
    ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));

    // Shown on request it takes the keys, and a key ends it.
    controller->showOnRequest();
    ASSERT_TRUE(exposed());
    EXPECT_TRUE(controller->takesKeys());
    EXPECT_TRUE(pumpUntil([&] { return input.focus() == controller->windows()[0]->winId(); }))
        << "the window has the focus";
    input.key(0x61); // the keysym of "a"
    EXPECT_TRUE(pumpUntil([&] { return !controller->isVisible(); })) << "the key ends it";
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(controller->takesKeys());
    EXPECT_EQ(input.focus(), other) << "the focus is back where it was";
}

// The window that had the keyboard before the standby screen is gone when it ends: the keyboard
// goes to the window manager's active window, else to nobody, and never stays on the root window
// that the standby windows would leave it to.
TEST_F(StandbyX11, AGoneHoldersKeyboardGoesToTheActiveWindowElseToNobody) {
    // The display's focus as it was, however the test ends: with none, the tests that follow
    // would hear no keys.
    const xcb_window_t focusBefore = input.focus();
    const auto restore = qScopeGuard([focusBefore] {
        x11standins::OwnConnection x11;
        xcb_set_input_focus(x11.connection, XCB_INPUT_FOCUS_POINTER_ROOT, focusBefore,
                            XCB_CURRENT_TIME);
        x11.sync();
    });
    const struct {
        const char* name;
        bool manager;
        bool active;
    } rows[] = {
        {"without a window manager: the window under the pointer", false, false},
        {"the window manager's active window", true, true},
        {"a window manager without an active window: nobody, for it to choose", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Another program's windows: one with the keyboard, one left when it goes.
        x11standins::OwnConnection other;
        const xcb_window_t holder = other.makeWindow(QRect(500, 500, 100, 100));
        const xcb_window_t left = other.makeWindow(QRect(700, 500, 100, 100));
        xcb_map_window(other.connection, holder);
        xcb_map_window(other.connection, left);
        xcb_set_input_focus(other.connection, XCB_INPUT_FOCUS_POINTER_ROOT, holder,
                            XCB_CURRENT_TIME);
        other.sync();
        ASSERT_EQ(input.focus(), holder);
        std::optional<WindowManagerStandIn> manager;
        if (row.manager) {
            manager.emplace();
            manager->setActive(row.active ? left : XCB_NONE);
        }

        controller->showOnRequest();
        ASSERT_TRUE(exposed());
        ASSERT_TRUE(pumpUntil([&] { return input.focus() == controller->windows()[0]->winId(); }));
        xcb_destroy_window(other.connection, holder);
        other.sync();
        controller->hide();
        ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
        other.sync();
        const xcb_window_t expected = row.active    ? left
                                      : row.manager ? xcb_window_t(XCB_NONE)
                                                    : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT);
        EXPECT_EQ(input.focus(), expected);
        EXPECT_NE(input.focus(), other.root) << "the keyboard is left on the root window";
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
