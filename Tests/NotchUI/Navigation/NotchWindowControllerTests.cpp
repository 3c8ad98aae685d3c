#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Geometry/ScreenProvider.h"
#include "NotchCore/Input/SilentHapticFeedback.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/KeyCode.h"
#include "NotchUI/Input/NotchNavigator.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/NotchWindowController.h"

#include "../../NotchCore/Input/FakeHotKeyGrabber.h"
#include "FakePointerMonitor.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

using namespace quillmere;

namespace {

// Displays and a pointer set by the test; counts how often the pointer is read.
class CountingScreens final : public ScreenProvider {
public:
    QList<ScreenInfo> screens() const override { return list; }
    std::optional<ScreenInfo> mainScreen() const override {
        return list.isEmpty() ? std::nullopt : std::optional(list.first());
    }
    std::optional<QPointF> pointerPosition() const override {
        ++reads;
        return pointer;
    }
    void changeScreens() { emit screensChanged(); }

    QList<ScreenInfo> list{
        {QStringLiteral("main"), QRectF(0, 0, 1512, 982), QRectF(0, 32, 1512, 950)}};
    std::optional<QPointF> pointer = QPointF(700, 600);
    mutable int reads = 0;
};

class NotchWindowControllerTest : public ::testing::Test {
protected:
    NotchWindowControllerTest() {
        controller = std::make_unique<NotchWindowController>(
            state, new QWidget,
            NotchWindowController::Environment{appearance, scheduler, clock, geometry, monitor,
                                               hotKeys, haptics});
        waitForFirstFrame();
        scheduler.advance(2); // past the warm-up and the icon preload
    }

    // The window's first frame is on screen, and the work waiting for it has run.
    void waitForFirstFrame() {
        QElapsedTimer waited;
        waited.start();
        while (!controller->hasShownFirstFrame() && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_TRUE(controller->hasShownFirstFrame());
    }

    // The pointer moves to `point` and the monitor reports it after a pause.
    void moveTo(QPointF point) {
        scheduler.advance(0.05);
        screens.pointer = point;
        monitor.move();
    }
    void clickAt(QPointF point) {
        screens.pointer = point;
        monitor.click();
    }
    QRectF notch() const { return state.metrics().notchRect; }
    // Runs the event loop until `done` holds, within a deadline generous for a busy machine.
    static bool waitUntil(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return done();
    }
    void openByHover() {
        moveTo(notch().center());
        scheduler.advance(0.2);
        ASSERT_EQ(state.mode(), NotchMode::expanded);
    }

    MemoryDefaultsStore store;
    Appearance appearance{store};
    CountingScreens screens;
    NotchGeometry geometry{screens, appearance};
    NotchState state{geometry.currentMetrics(), appearance};
    test::ManualClock clock;
    test::FakeScheduler scheduler{clock};
    test::FakePointerMonitor monitor;
    test::FakeHotKeyGrabber grabber;
    HotKeyCenter hotKeys{grabber};
    SilentHapticFeedback haptics;
    std::unique_ptr<NotchWindowController> controller;
};

// The screen's top bar is 32 high: the window hangs below it, never over it.
TEST_F(NotchWindowControllerTest, WindowHangsBelowTheTopBarCentredOnTheNotch) {
    EXPECT_EQ(notch(), QRectF(661, 32, 190, 32));
    EXPECT_EQ(controller->windowFrame(), QRectF(446, 32, 620, 360));
    EXPECT_EQ(controller->panel()->geometry(), QRect(446, 32, 620, 360));
    EXPECT_EQ(controller->panelRectOnScreen(), QRectF(661, 32, 190, 32));
    EXPECT_EQ(controller->activeRect(), QRectF(207, 0, 206, 32));
    EXPECT_TRUE(controller->panel()->isVisible());
    EXPECT_TRUE(controller->panel()->ignoresMouseEvents());
}

// The warm-up (the open panel's pages built invisibly) starts once the first frame is on screen,
// so that frame does not wait for it, and lasts 0.4 s from then.
TEST_F(NotchWindowControllerTest, WarmsUpForFourTenthsOfASecondAfterTheFirstFrame) {
    controller.reset();
    controller = std::make_unique<NotchWindowController>(
        state, new QWidget,
        NotchWindowController::Environment{appearance, scheduler, clock, geometry, monitor, hotKeys,
                                           haptics});
    EXPECT_FALSE(state.isWarmingUp());
    scheduler.advance(1);
    EXPECT_FALSE(state.isWarmingUp());
    waitForFirstFrame();
    EXPECT_TRUE(state.isWarmingUp());
    scheduler.advance(0.39);
    EXPECT_TRUE(state.isWarmingUp());
    scheduler.advance(0.01);
    EXPECT_FALSE(state.isWarmingUp());
}

TEST_F(NotchWindowControllerTest, HoverOpensAfterTheDelayUnlessThePointerLeaves) {
    moveTo(notch().center());
    EXPECT_TRUE(controller->isOpenPending());
    scheduler.advance(0.13);
    EXPECT_EQ(state.mode(), NotchMode::closed);
    scheduler.advance(0.01);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_FALSE(controller->panel()->ignoresMouseEvents());

    state.collapse();
    moveTo(notch().center());
    moveTo(QPointF(700, 500));
    EXPECT_FALSE(controller->isOpenPending());
    scheduler.advance(1);
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

TEST_F(NotchWindowControllerTest, HotRectangleEdges) {
    const QRectF n = notch();
    const double middle = n.center().y();
    const struct {
        QPointF point;
        bool hot;
    } cases[] = {
        {{n.left() - 3, middle}, true},           {{n.left() - 7, middle}, false},
        {{n.right() + 3, middle}, true},          {{n.right() + 7, middle}, false},
        {{n.center().x(), n.bottom() + 1}, true}, {{n.center().x(), n.bottom() + 3}, false},
        {{n.left() - 5, n.top()}, true}, // one rectangle, corners included
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controller->hotRect().contains(c.point), c.hot)
            << c.point.x() << "," << c.point.y();
        moveTo(c.point);
        EXPECT_EQ(controller->isOpenPending(), c.hot);
        moveTo(QPointF(700, 600));
    }
}

TEST_F(NotchWindowControllerTest, LeavingClosesAfterTheCloseDelay) {
    openByHover();
    const QRectF panel = controller->panelRectOnScreen();
    EXPECT_EQ(panel.width(), 470);
    moveTo(QPointF(panel.right() + 9, panel.center().y()));
    EXPECT_FALSE(controller->isClosePending());
    moveTo(QPointF(panel.right() + 11, panel.center().y()));
    EXPECT_TRUE(controller->isClosePending());
    scheduler.advance(0.1);
    moveTo(panel.center()); // back within the delay
    EXPECT_FALSE(controller->isClosePending());
    scheduler.advance(1);
    EXPECT_EQ(state.mode(), NotchMode::expanded);

    moveTo(QPointF(panel.right() + 50, panel.bottom() + 50));
    scheduler.advance(0.21);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    scheduler.advance(0.01);
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

TEST_F(NotchWindowControllerTest, KeyboardOpenedPanelStaysUntilVisitedAndLeft) {
    controller->toggle();
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_TRUE(controller->keyboardOpened());
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed());
    moveTo(QPointF(1400, 900));
    scheduler.advance(1);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed());
    scheduler.advance(11);
    EXPECT_FALSE(controller->navigator()->hoverKeysArmed()); // the 12 s hold ran out
    EXPECT_EQ(state.mode(), NotchMode::expanded);

    moveTo(controller->panelRectOnScreen().center());
    EXPECT_FALSE(controller->keyboardOpened());
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed());
    moveTo(QPointF(1400, 900));
    scheduler.advance(0.22);
    EXPECT_EQ(state.mode(), NotchMode::closed);
    EXPECT_TRUE(hotKeys.isEmpty());
}

// Keys typed into a text field of another window of the program (a note opened from the panel)
// go to that field while the pointer rests on the panel: the panel's hover keys give way while
// the field has the keyboard focus, and come back once it has let the focus go. A window with
// nothing to type into (the welcome window's buttons) leaves them to the panel.
TEST_F(NotchWindowControllerTest, HoverKeysGiveWayToATextFieldWithTheKeyboardFocus) {
    openByHover();
    moveTo(controller->panelRectOnScreen().center());
    ASSERT_TRUE(controller->navigator()->hoverKeysArmed());
    auto note = std::make_unique<QWidget>();
    note->resize(300, 100);
    auto* button = new QPushButton(QStringLiteral("OK"), note.get());
    button->setGeometry(0, 0, 100, 30);
    auto* field = new QPlainTextEdit(note.get());
    field->setGeometry(100, 0, 200, 100);
    button->setFocus();
    note->show();
    note->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == note->windowHandle(); }));
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusObject() == button; }));
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed()) << "a button takes no text";

    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusObject() == field; }));
    EXPECT_FALSE(controller->navigator()->hoverKeysArmed());
    EXPECT_TRUE(hotKeys.isEmpty());
    moveTo(controller->panelRectOnScreen().center());
    EXPECT_FALSE(controller->navigator()->hoverKeysArmed()) << "resting on the panel";
    EXPECT_EQ(state.mode(), NotchMode::expanded);

    // The note goes, and the focus with it: the pointer on the panel takes the keys again.
    note.reset();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == nullptr; }));
    moveTo(controller->panelRectOnScreen().center() + QPointF(4, 0));
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed());
}

// Keys asked for from the keyboard stay for their hold when a window of the program takes the
// focus meanwhile: the user asked for the panel's keys.
TEST_F(NotchWindowControllerTest, KeysAskedForFromTheKeyboardStayWhenAnotherWindowTakesTheFocus) {
    controller->toggle();
    ASSERT_TRUE(controller->navigator()->isHolding());
    QPlainTextEdit note;
    note.resize(200, 100);
    note.show();
    note.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == note.windowHandle(); }));
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed());
    EXPECT_TRUE(controller->navigator()->isHolding());
}

TEST_F(NotchWindowControllerTest, ShowOpensOnThePageAndToggleCloses) {
    controller->show(NotchPage::shelf);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_EQ(state.page(), NotchPage::shelf);
    EXPECT_TRUE(controller->navigator()->isHolding());
    controller->show(NotchPage::tools);
    EXPECT_EQ(state.page(), NotchPage::tools);
    controller->toggle();
    EXPECT_EQ(state.mode(), NotchMode::closed);
    EXPECT_FALSE(controller->navigator()->hoverKeysArmed());
}

TEST_F(NotchWindowControllerTest, ClickOutsideClosesAtOnceInsideDoesNot) {
    controller->toggle();
    const QRectF panel = controller->panelRectOnScreen();
    EXPECT_EQ(controller->monitorMask(), (PointerMonitor::Events{true, true}));
    clickAt(panel.center());
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    clickAt(QPointF(panel.right() + 2, panel.center().y())); // no margin for clicks
    EXPECT_EQ(state.mode(), NotchMode::closed);
    EXPECT_FALSE(controller->navigator()->hoverKeysArmed());
}

TEST_F(NotchWindowControllerTest, ClickOpensWhenHoverOpeningIsOff) {
    appearance.setOpensOnHover(false);
    EXPECT_EQ(controller->monitorMask(), (PointerMonitor::Events{true, false}));
    moveTo(notch().center()); // not listened to
    scheduler.advance(1);
    EXPECT_EQ(state.mode(), NotchMode::closed);
    clickAt(QPointF(300, 300));
    EXPECT_EQ(state.mode(), NotchMode::closed);
    clickAt(notch().center());
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_FALSE(controller->keyboardOpened());
    // Opened by a click, it closes on leaving like a hovered one.
    moveTo(QPointF(1400, 900));
    scheduler.advance(0.22);
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

TEST_F(NotchWindowControllerTest, MonitorListensOnlyToWhatTheSituationNeeds) {
    const struct {
        bool hover;
        ScreenTarget screen;
        bool expanded;
        PointerMonitor::Events events;
    } cases[] = {
        {true, ScreenTarget::notch, false, {false, true}},
        {false, ScreenTarget::notch, false, {true, false}},
        {false, ScreenTarget::main, false, {true, false}},
        {false, ScreenTarget::active, false, {true, true}},
        {true, ScreenTarget::notch, true, {true, true}},
    };
    for (const auto& c : cases) {
        appearance.setOpensOnHover(c.hover);
        appearance.setScreen(c.screen);
        c.expanded ? state.expand() : state.collapse();
        EXPECT_EQ(controller->monitorMask(), c.events);
        EXPECT_EQ(monitor.events, c.events);
    }
    // The monitor is installed again only when the events change.
    const int starts = monitor.starts;
    state.select(NotchPage::calendar);
    EXPECT_EQ(monitor.starts, starts);
}

TEST_F(NotchWindowControllerTest, FollowsThePointerToAnotherDisplayWhileCollapsed) {
    screens.list.append(
        {QStringLiteral("right"), QRectF(1512, 0, 1920, 1080), QRectF(1512, 0, 1920, 1080)});
    appearance.setScreen(ScreenTarget::active);
    moveTo(QPointF(2000, 500));
    EXPECT_EQ(state.metrics().screenFrame, QRectF(1512, 0, 1920, 1080));
    EXPECT_EQ(controller->panel()->pos(), QPoint(int(1512 + 960 - 310), 0));
    state.expand();
    moveTo(QPointF(700, 500));
    EXPECT_EQ(state.metrics().screenFrame, QRectF(1512, 0, 1920, 1080));
}

TEST_F(NotchWindowControllerTest, PointerEvaluationsAreThrottled) {
    scheduler.advance(1);
    const int before = screens.reads;
    screens.pointer = QPointF(700, 500);
    for (int i = 0; i < 20; ++i) {
        monitor.move();
        clock.advance(0.001);
    }
    EXPECT_EQ(screens.reads - before, 1);
    screens.pointer = notch().center();
    scheduler.advance(0.03);
    EXPECT_EQ(screens.reads - before, 2);
    // The trailing evaluation saw where the pointer was then.
    EXPECT_TRUE(controller->isOpenPending());
}

TEST_F(NotchWindowControllerTest, ClicksPassThroughOnlyOnceTheCollapseSettled) {
    openByHover();
    EXPECT_FALSE(controller->panel()->ignoresMouseEvents());
    state.collapse();
    scheduler.advance(0.41);
    EXPECT_FALSE(controller->panel()->ignoresMouseEvents());
    scheduler.advance(0.01);
    EXPECT_TRUE(controller->panel()->ignoresMouseEvents());

    state.expand();
    state.collapse();
    scheduler.advance(0.2);
    state.expand(); // again within the settle time
    scheduler.advance(1);
    EXPECT_FALSE(controller->panel()->ignoresMouseEvents());
}

TEST_F(NotchWindowControllerTest, AppearanceChangeKeepsHeldHoverKeys) {
    controller->toggle();
    scheduler.advance(5);
    appearance.setTheme(NotchTheme::system);
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed());
    EXPECT_TRUE(controller->navigator()->isHolding());
    scheduler.advance(11.9);
    EXPECT_TRUE(controller->navigator()->hoverKeysArmed());
}

TEST_F(NotchWindowControllerTest, MissingPointerMonitorIsRetried) {
    controller.reset();
    monitor.available = false;
    controller = std::make_unique<NotchWindowController>(
        state, new QWidget,
        NotchWindowController::Environment{appearance, scheduler, clock, geometry, monitor, hotKeys,
                                           haptics});
    EXPECT_FALSE(controller->hasPointerMonitor());
    const int starts = monitor.starts;
    scheduler.advance(NotchWindowController::monitorRetryDelay);
    EXPECT_EQ(monitor.starts, starts + 1);
    monitor.available = true;
    scheduler.advance(NotchWindowController::monitorRetryDelay);
    EXPECT_TRUE(controller->hasPointerMonitor());
    openByHover();
}

TEST_F(NotchWindowControllerTest, EscapeCollapsesThroughTheNavigator) {
    openByHover();
    moveTo(controller->panelRectOnScreen().center());
    EXPECT_TRUE(grabber.press(KeyCode::escape));
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

TEST_F(NotchWindowControllerTest, ScreenChangesMoveTheWindow) {
    screens.list = {{QStringLiteral("big"), QRectF(0, 0, 2560, 1440), QRectF(0, 0, 2560, 1440)}};
    screens.changeScreens();
    EXPECT_EQ(controller->panel()->pos(), QPoint(1280 - 310, 0));
}

// A resolution change moves the open panel away from a pointer that stays where it was: the
// panel closes after the close delay without waiting for the pointer to move.
TEST_F(NotchWindowControllerTest, PanelThatMovedAwayFromThePointerCloses) {
    openByHover();
    moveTo(controller->panelRectOnScreen().center());
    screens.list = {{QStringLiteral("big"), QRectF(0, 0, 2560, 1440), QRectF(0, 0, 2560, 1440)}};
    screens.changeScreens();
    EXPECT_EQ(state.mode(), NotchMode::expanded);
    EXPECT_TRUE(controller->isClosePending());
    scheduler.advance(NotchWindowController::closeDelay);
    EXPECT_EQ(state.mode(), NotchMode::closed);
}

// A panel that still lies under the pointer after the change stays open.
TEST_F(NotchWindowControllerTest, PanelStillUnderThePointerStaysOpen) {
    openByHover();
    screens.list = {{QStringLiteral("wider"), QRectF(0, 0, 1520, 982), QRectF(0, 0, 1520, 982)}};
    moveTo(QPointF(760, 100));
    screens.changeScreens();
    scheduler.advance(1);
    EXPECT_EQ(state.mode(), NotchMode::expanded);
}

} // namespace

// Start-up work handed to the controller waits for the window's first frame, then runs once; work
// handed over later still runs from the loop, never inside the caller.
TEST_F(NotchWindowControllerTest, WorkAfterTheFirstFrameWaitsForTheWindowToShow) {
    controller.reset();
    controller = std::make_unique<NotchWindowController>(
        state, new QWidget,
        NotchWindowController::Environment{appearance, scheduler, clock, geometry, monitor, hotKeys,
                                           haptics});
    std::vector<QString> ran;
    controller->afterFirstFrame([&] { ran.push_back(QStringLiteral("first")); });
    controller->afterFirstFrame([&] { ran.push_back(QStringLiteral("second")); });
    EXPECT_TRUE(ran.empty());

    QElapsedTimer waited;
    waited.start();
    while (!controller->hasShownFirstFrame() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_TRUE(controller->hasShownFirstFrame());
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));

    controller->afterFirstFrame([&] { ran.push_back(QStringLiteral("late")); });
    EXPECT_EQ(ran.size(), 2u);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.back(), QStringLiteral("late"));
    EXPECT_EQ(ran.size(), 3u);
}
