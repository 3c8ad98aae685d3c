// The standby windows and the idle watcher on a real X server: windows per display, stacking,
// input shapes, dismissal by XTest input seen through the raw input monitor, and the input shield,
// also under a real window manager, beside a screen locker and against other programs that take
// the focus or the top of the stack.
#include "NotchCore/Standby/IdleWatcher.h"
#include "NotchCore/Standby/ScreenSaverIdleTime.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/X11Connection.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/Standby/StandbyScreen.h"
#include "NotchUI/Standby/StandbyWindowController.h"
#include "NotchUI/X11/X11InputShield.h"
#include "NotchUI/X11/X11WindowShape.h"
#include "NotchUI/X11/XInputRawMonitor.h"

#include "../../NotchCore/Geometry/FakeScreenProvider.h"
#include "CategoryLog.h"
#include "FakeInput.h"
#include "FakeScheduler.h"
#include "ModelHarness.h"
#include "OtherProgramWindow.h"
#include "QtPrinters.h"
#include "StandbyX11Fixture.h"
#include "TwoScreenServer.h"
#include "WindowManager.h"
#include "X11DesktopStandIns.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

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

// The key that ends the screen is the screen's, whichever of the raw monitor and the shield sees it
// first; once it is released, the next key is the window's again.
TEST_F(StandbyX11, AKeyToOurWindowDismissesAndIsTheScreens) {
    QLineEdit field;
    ASSERT_NO_FATAL_FAILURE(focusField(field));

    showAndSettle(IdleWatcher::Reason::idle);
    ASSERT_TRUE(input.focusShielded());
    input.key(0x61); // the keysym of "a"
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
    EXPECT_EQ(dismissals, 1);
    ASSERT_TRUE(pumpUntil([&] { return !input.focusShielded(); })) << "lowered with the key";
    input.key(0x62); // "b"
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }));
    EXPECT_EQ(field.text(), QStringLiteral("b")) << "the key that ended the screen reached it";
}

// Another client held the keyboard when the screen showed (a menu): the screen still has the
// input once it is free, and a click then ends it without reaching the window below.
TEST_F(StandbyX11, AClickThatEndsTheScreenReachesNoWindow) {
    Target below;
    below.setGeometry(200, 200, 300, 300);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below, 20000));
    input.moveTo({350, 350});
    pumpFor(100);

    LockerGrab menu;
    ASSERT_TRUE(menu.take());
    CategoryLog log("com.orvak.notch.window");
    showAndSettle(IdleWatcher::Reason::idle);
    EXPECT_TRUE(input.focusShielded());
    EXPECT_EQ(log.count(QStringLiteral("держит другая программа")), 1)
        << "the log does not say that the menu keeps the keys and clicks";
    menu.release();

    input.click();
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible() && !input.focusShielded(); }));
    EXPECT_EQ(dismissals, 1);
    pumpFor(200);
    EXPECT_EQ(below.presses, 0) << "the click that ended the screen reached the window below";
    input.click();
    EXPECT_TRUE(pumpUntil([&] { return below.presses == 1; })) << "the next click does";
}

// A locker takes the keyboard and pointer whenever it starts while the screen shows, however it
// is started; once it has gone, the next key ends the screen and reaches no window. While a key
// that ends the screen is down the keyboard is the screen's: a locker gets it once it is released.
TEST_F(StandbyX11, ALockerTakesTheInputWhileTheScreenShows) {
    QLineEdit field;
    ASSERT_NO_FATAL_FAILURE(focusField(field));
    showAndSettle(IdleWatcher::Reason::idle);
    ASSERT_TRUE(input.focusShielded());

    LockerGrab locker;
    EXPECT_TRUE(locker.take()) << "the locker never got the keyboard and pointer";
    pumpFor(200);
    EXPECT_TRUE(controller->isVisible());
    locker.release();
    pumpFor(200);
    input.key(0x61); // "a"
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible() && !input.focusShielded(); }));
    input.key(0x62); // "b"
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }));
    EXPECT_EQ(field.text(), QStringLiteral("b")) << "the key that ended the screen reached it";

    field.clear();
    showAndSettle(IdleWatcher::Reason::idle);
    input.press(0x61);
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
    EXPECT_FALSE(locker.take(200)) << "the key down is the screen's";
    input.release(0x61);
    EXPECT_TRUE(locker.take()) << "the locker never got the keyboard and pointer";
    locker.release();
    pumpFor(200);
    EXPECT_EQ(field.text(), QString());
}

// A key held since before the screen showed (a modifier held while the mouse wakes the screen, a
// key a remote-desktop client left down) is not the screen's: once the screen has gone, nothing
// waits for it, and the focus is back with the field.
TEST_F(StandbyX11, AKeyDownBeforeTheScreenHoldsNothingAfterIt) {
    QLineEdit field;
    ASSERT_NO_FATAL_FAILURE(focusField(field));
    constexpr quint32 shift = 0xffe1;
    input.press(shift);
    pumpFor(100);
    showAndSettle(IdleWatcher::Reason::idle);
    input.moveTo({1500, 700});
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
    EXPECT_TRUE(pumpUntil([&] { return !input.focusShielded(); }))
        << "kept up for a key it never saw";
    LockerGrab locker;
    EXPECT_TRUE(locker.take()) << "the locker never got the keyboard and pointer";
    locker.release();
    input.release(shift);
    input.key(0x62); // "b"
    EXPECT_TRUE(pumpUntil([&] { return field.text() == QStringLiteral("b"); }))
        << "the focus is not back";
}

// The main thread is busy for seconds while the screen shows (a hung service, a long write): a key
// pressed and released meanwhile, and a locker started after it, still find the keyboard free.
TEST_F(StandbyX11, ABusyMainThreadKeepsNoLockerOut) {
    showAndSettle(IdleWatcher::Reason::idle);
    ASSERT_TRUE(input.focusShielded());
    std::atomic<bool> locked = false;
    std::atomic<bool> done = false;
    std::thread user([&] {
        FakeInput keyboard;
        keyboard.key(0x61); // "a", seen by nobody on the main thread
        LockerGrab locker;
        locked = locker.take(3000);
        locker.release();
        done = true;
    });
    // Held, as a hung main thread is: no event is read here meanwhile.
    QElapsedTimer held;
    held.start();
    while (!done && held.elapsed() < 10000) {
        QThread::msleep(20);
    }
    user.join();
    EXPECT_TRUE(locked) << "the locker never got the keyboard and pointer";
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); })) << "the key ends it later";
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
        ASSERT_NO_FATAL_FAILURE(focusField(field));

        IdleWatcher watcher({1, true, false}, QtScheduler::shared(), SystemClock::shared(),
                            {[] { return ScreenSaverIdleTime::seconds(); }, {}, {}, {}, {}});
        watcher.onShow = [&](IdleWatcher::Reason reason) { controller->show(reason); };
        watcher.onHide = [&] { controller->hide(); };
        controller->onDismiss = [&] { watcher.evaluate(); };
        watcher.start();
        ASSERT_TRUE(pumpUntil([&] { return watcher.isShowing(); }, 30000));
        ASSERT_TRUE(exposed());
        ASSERT_TRUE(pumpUntil([&] { return input.focusShielded(); }));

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
        EXPECT_TRUE(pumpUntil([&] { return !input.focusShielded(); })) << "lowered once released";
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

// Another program takes the focus or the top of the stack from the screen again and again. Taken
// now and then (windows opened one after another over a lunch break, a pop-up that takes the focus
// every 200 ms), the shield takes it back every time: no key or click reaches that program while
// the screen shows. Taken back at once every time (a program that fights for it), the screen ends,
// so that whatever has the keys is seen.
TEST_F(StandbyX11, TakenAgainAndAgainTheInputReachesNoHiddenWindow) {
    struct Case {
        const char* name;
        std::function<void(OtherProgramWindow&)> take;
        std::function<bool(OtherProgramWindow&)> takenBack;
        // The user's input, and how much of it the window received.
        std::function<void()> input;
        std::function<int(OtherProgramWindow&)> received;
    };
    const auto covered = [](OtherProgramWindow& other) { return other.covered(); };
    const auto click = [this] { input.click(); };
    const auto clicks = [](OtherProgramWindow& other) { return other.clicks(); };
    const std::vector<Case> cases{
        {"the focus", [](OtherProgramWindow& other) { other.takeFocus(); },
         [this](OtherProgramWindow&) { return input.focusShielded(); }, [this] { input.key(0x61); },
         [](OtherProgramWindow& other) { return other.keys(); }},
        {"a pop-up mapped over it",
         [](OtherProgramWindow& other) {
             other.unmap();
             other.map();
         },
         covered, click, clicks},
        {"a window raised over it", [](OtherProgramWindow& other) { other.raise(); }, covered,
         click, clicks},
    };
    constexpr int takes = 32;
    CategoryLog log("com.orvak.notch.window");
    clock.hold();
    for (const Case& c : cases) {
        for (const bool fight : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fight ? ", taken back at once" : ", now and then"));
            dismissals = 0;
            log.clear();
            // Under the pointer, which stays where it is: a move would end the screen.
            OtherProgramWindow other(QRect(50, 50, 200, 200));
            ASSERT_TRUE(other.isConnected());
            other.map();
            showAndSettle(IdleWatcher::Reason::idle);
            for (int round = 0; round < takes && controller->isVisible(); ++round) {
                if (!fight) {
                    clock.advance(0.2);
                }
                c.take(other);
                ASSERT_TRUE(pumpUntil([&] {
                    return c.takenBack(other) || !controller->isVisible();
                })) << "not taken back the "
                    << round + 1 << "th time";
            }
            if (fight) {
                EXPECT_TRUE(pumpUntil([&] { return !controller->isVisible(); }))
                    << "the screen stays over the fight";
                EXPECT_EQ(log.count(QStringLiteral("снова и снова забирает")), 1);
            } else {
                ASSERT_TRUE(controller->isVisible()) << "ended by a program that is no fight";
                c.input();
                ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
                pumpFor(100);
                EXPECT_EQ(c.received(other), 0) << "the input reached the hidden window";
            }
            EXPECT_EQ(dismissals, 1);
            ASSERT_TRUE(pumpUntil([&] { return !input.focusShielded(); }));
            ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
        }
    }
}

// A locker's window over the screen, mapped before its grab (as i3lock does) or after it (as
// slock does), raises itself whenever anything else is raised: the shield does not fight it, and
// once the locker has gone the next key is the screen's.
TEST_F(StandbyX11, ALockersWindowIsNotFought) {
    clock.hold();
    for (const bool mapsFirst : {true, false}) {
        SCOPED_TRACE(mapsFirst ? "mapped before the grab" : "mapped after the grab");
        dismissals = 0;
        showAndSettle(IdleWatcher::Reason::idle);
        ASSERT_TRUE(input.focusShielded());
        {
            OtherProgramWindow window(QRect(0, 0, 1920, 1080));
            LockerGrab locker;
            if (mapsFirst) {
                // Put under the shield first, as any window mapped over it is.
                window.map();
                ASSERT_TRUE(pumpUntil([&] { return window.covered(); }));
            }
            ASSERT_TRUE(locker.take()) << "the locker never got the keyboard and pointer";
            if (!mapsFirst) {
                window.map();
            }
            for (int raise = 0; raise < 32; ++raise) {
                window.raise();
                pumpFor(10);
            }
            pumpFor(200);
            EXPECT_FALSE(window.covered()) << "the locker's window was fought";
            EXPECT_TRUE(controller->isVisible());
            locker.release();
        }
        ASSERT_TRUE(pumpUntil([&] { return input.focusShielded(); }));
        input.key(0x61); // "a"
        ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible() && !input.focusShielded(); }));
        EXPECT_EQ(dismissals, 1);
        ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
    }
}

// A window that lets every click through (a compositor's overlay window, kept above everything)
// takes nothing from the screen: it may lie and raise itself over the shield, which neither fights
// it nor ends the screen for it, and a click there is the screen's.
TEST_F(StandbyX11, AWindowThatTakesNoInputIsLeftAboveTheShield) {
    CategoryLog log("com.orvak.notch.window");
    clock.hold();
    showAndSettle(IdleWatcher::Reason::idle);
    OtherProgramWindow overlay(QRect(0, 0, 1920, 1080));
    ASSERT_TRUE(overlay.isConnected());
    overlay.takeNoInput();
    overlay.map();
    // A window that takes input, mapped after it, is put under the shield; the overlay stays.
    OtherProgramWindow popup(QRect(50, 50, 200, 200));
    popup.map();
    ASSERT_TRUE(pumpUntil([&] { return popup.covered() || !controller->isVisible(); }));
    for (int raise = 0; raise < 32; ++raise) {
        overlay.raise();
        pumpFor(10);
    }
    pumpFor(200);
    EXPECT_FALSE(overlay.covered()) << "fought over a window that takes no input";
    ASSERT_TRUE(controller->isVisible());
    EXPECT_EQ(log.count(QStringLiteral("снова и снова забирает")), 0);
    input.click();
    ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
    pumpFor(100);
    EXPECT_EQ(popup.clicks(), 0) << "the click reached the window under the overlay";
    EXPECT_EQ(dismissals, 1);
}

// Other clients act while the screen shows, in orders that once let keys or clicks through to a
// window under it: a menu's grab during which another window takes the focus (the grab's end then
// tells the shield nothing), a grab taken in one flush with the focus (the shield hears of it only
// as focus moved during it), the shield's own client killed (xkill), a window above it that took
// no clicks and later takes them, a flood of different windows within a moment (no fight). The
// screen either stays or ends saying why, the next screen shields again, and the key or click that
// ends it reaches no window of theirs.
TEST_F(StandbyX11, NoOrderOfOtherClientsEventsLetsInputThrough) {
    using Others = std::vector<std::unique_ptr<OtherProgramWindow>>;
    const auto add = [](Others& others, QRect frame) -> OtherProgramWindow& {
        return *others.emplace_back(std::make_unique<OtherProgramWindow>(frame));
    };
    struct Case {
        const char* name;
        std::function<void(Others&)> act;
        // The log line the screen ends with; none: it stays.
        const char* endsWith;
        bool byClick;
    };
    const std::vector<Case> cases{
        {"a grab with a focus change during it",
         [&](Others& others) {
             OtherProgramWindow& menu = add(others, QRect(300, 300, 100, 100));
             OtherProgramWindow& field = add(others, QRect(500, 300, 100, 100));
             menu.map();
             field.map();
             ASSERT_TRUE(pumpUntil([&] { return menu.covered() && field.covered(); }));
             ASSERT_TRUE(menu.grabKeyboard());
             pumpFor(100);
             field.takeFocus();
             pumpFor(100);
             menu.ungrabKeyboard();
             pumpFor(100);
             EXPECT_TRUE(pumpUntil([&] {
                 grabChecks.advance(0.25);
                 return input.focusShielded();
             })) << "the focus stays with the window that took it during the grab";
         },
         nullptr, false},
        {"a grab taken with the focus, and a focus change during it",
         [&](Others& others) {
             OtherProgramWindow& launcher = add(others, QRect(300, 300, 100, 100));
             launcher.map();
             ASSERT_TRUE(pumpUntil([&] { return launcher.covered(); }));
             ASSERT_TRUE(launcher.takeFocusAndGrabKeyboard());
             // Taken back during the grab, which then moves it again.
             ASSERT_TRUE(pumpUntil([&] { return input.focusShielded(); }));
             launcher.takeFocus();
             pumpFor(100);
             launcher.ungrabKeyboard();
             pumpFor(100);
             EXPECT_TRUE(pumpUntil([&] {
                 grabChecks.advance(0.25);
                 return input.focusShielded();
             })) << "the focus stays with the window that grabbed the keyboard";
         },
         nullptr, false},
        {"the shield's client killed",
         [&](Others& others) {
             OtherProgramWindow& field = add(others, QRect(50, 50, 200, 200));
             field.map();
             ASSERT_TRUE(input.focusShielded());
             const xcb_window_t killed = input.focus();
             field.takeFocus();
             ASSERT_TRUE(pumpUntil([&] { return input.focusShielded(); }));
             ASSERT_EQ(QProcess::execute(QStringLiteral("xkill"),
                                         {QStringLiteral("-id"), QString::number(killed)}),
                       0);
         },
         "его щит потерял соединение с X-сервером", false},
        {"a shape given later",
         [&](Others& others) {
             OtherProgramWindow& overlay = add(others, QRect(0, 0, 1920, 1080));
             overlay.takeNoInput();
             overlay.map();
             pumpFor(200);
             ASSERT_FALSE(overlay.covered());
             overlay.takeInput();
             EXPECT_TRUE(pumpUntil([&] { return overlay.covered(); }))
                 << "the window now taking clicks stays above the shield";
         },
         nullptr, true},
        {"a flood of different windows",
         [&](Others& others) {
             for (int bubble = 0; bubble < 24; ++bubble) {
                 OtherProgramWindow& window =
                     add(others, QRect(50 + bubble, 50 + bubble, 200, 200));
                 window.map();
                 ASSERT_TRUE(
                     pumpUntil([&] { return window.covered() || !controller->isVisible(); }));
             }
         },
         nullptr, true},
    };
    CategoryLog log("com.orvak.notch.window");
    clock.hold();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissals = 0;
        log.clear();
        Others others;
        showAndSettle(IdleWatcher::Reason::idle);
        ASSERT_TRUE(input.focusShielded());
        c.act(others);
        ASSERT_FALSE(HasFatalFailure());
        if (c.endsWith) {
            EXPECT_TRUE(pumpUntil([&] { return !controller->isVisible(); }))
                << "the screen stays without its shield";
            EXPECT_EQ(log.count(QString::fromUtf8(c.endsWith)), 1);
            EXPECT_EQ(dismissals, 1);
            ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
            dismissals = 0;
            showAndSettle(IdleWatcher::Reason::idle);
            ASSERT_TRUE(pumpUntil([&] { return input.focusShielded(); }))
                << "the next screen has none";
        } else {
            EXPECT_TRUE(controller->isVisible());
            EXPECT_EQ(log.count(QStringLiteral("снова и снова забирает")), 0);
        }
        EXPECT_EQ(log.count(QStringLiteral("не получил клавиатуру")), 0);
        if (c.byClick) {
            input.click();
        } else {
            input.key(0x61); // "a"
        }
        ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
        pumpFor(100);
        for (const auto& other : others) {
            EXPECT_EQ(other->keys(), 0) << "a key reached a window under the screen";
            EXPECT_EQ(other->clicks(), 0) << "a click reached a window under the screen";
        }
        EXPECT_EQ(dismissals, 1);
        ASSERT_TRUE(pumpUntil([&] { return !input.focusShielded(); }));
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

// An X server of two classic screens, named by its second (":N.1"), as a user may start the
// program on it: its windows are on that screen, and so is the shield.
TEST(InputShieldX11, CoversTheScreenTheDisplayNames) {
    const TwoScreenServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "no server of two screens";
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.display() + ".1");
    {
        X11InputShield shield(SystemClock::shared(), QtScheduler::shared());
        EXPECT_EQ(shield.raise({}, {}), InputShield::Rise::own);
        int screen = -1;
        xcb_connection_t* look = xcb_connect(nullptr, &screen);
        ASSERT_FALSE(xcb_connection_has_error(look));
        EXPECT_EQ(screen, 1);
        auto* focus = xcb_get_input_focus_reply(look, xcb_get_input_focus(look), nullptr);
        ASSERT_NE(focus, nullptr);
        auto* geometry =
            xcb_get_geometry_reply(look, xcb_get_geometry(look, focus->focus), nullptr);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->root, screenOf(look, 1)->root) << "on the first screen";
        EXPECT_EQ(QSize(geometry->width, geometry->height), QSize(800, 600));
        std::free(geometry);
        std::free(focus);
        xcb_disconnect(look);
        shield.lower();
    }
    qputenv("DISPLAY", previous);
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
    ASSERT_TRUE(StandbyX11::pumpUntil([&] { return watcher.isShowing(); }, 30000));
    ASSERT_TRUE(idleAtShow.has_value());
    EXPECT_GE(*idleAtShow, 2.0);
    input.moveTo({400, 400});
    EXPECT_TRUE(StandbyX11::pumpUntil([&] { return hides == 1; }, 30000));
    EXPECT_FALSE(watcher.isShowing());
}

} // namespace
