// The real program's standby screen: over the test's own login manager, the locked standby
// screen comes with the session's lock hint and goes with it; under a real window manager, the
// standby screen opened from the menu ends on a key, also on one typed into another program in the
// instant before the screen takes the focus back, and the key that ends a screen come by idleness
// leaves the open panel under it as it was.
#include "NotchCore/Standby/StandbyPreferences.h"

#include "AppProcess.h"
#include "DBusMock.h"
#include "PrivateBus.h"
#include "Pump.h"
#include "StandbyWalkFixture.h"
#include "TwoScreenServer.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <csignal>
#include <xcb/xcb.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Another program's window that takes the keyboard focus and gets a key typed into it before any
// other client is heard: both within one grab of the server, so the standby screen takes the focus
// back only after the key has gone.
class InstantFocusTaker {
public:
    InstantFocusTaker() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        symbols_ = xcb_key_symbols_alloc(connection_);
        window_ = xcb_generate_id(connection_);
        const quint32 values[] = {1, XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 20, 20, 200,
                          100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(connection_, window_);
        roundTrip();
    }
    ~InstantFocusTaker() {
        if (symbols_) {
            xcb_key_symbols_free(symbols_);
        }
        xcb_disconnect(connection_);
    }
    InstantFocusTaker(const InstantFocusTaker&) = delete;
    InstantFocusTaker& operator=(const InstantFocusTaker&) = delete;

    bool isConnected() const { return window_ != XCB_NONE; }

    void takeFocusAndType(quint32 keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const quint8 code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_grab_server(connection_);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        for (const quint8 type : {quint8(XCB_KEY_PRESS), quint8(XCB_KEY_RELEASE)}) {
            xcb_test_fake_input(connection_, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        // The server has handled the key before the grab ends.
        roundTrip();
        xcb_ungrab_server(connection_);
        roundTrip();
    }
    // The keys the window has received so far.
    int keys() {
        roundTrip();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            keys_ += (event->response_type & ~0x80) == XCB_KEY_PRESS ? 1 : 0;
            std::free(event);
        }
        return keys_;
    }

private:
    void roundTrip() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_key_symbols_t* symbols_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    int keys_ = 0;
};

TEST(StandbyAppX11, LockedStandbyFollowsTheSessionsLockHint) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusMock logind(bus.address(), DBusMock::Template{QStringLiteral("logind"),
                                                      QStringLiteral("org.freedesktop.login1")});
    ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
    const QString session = QStringLiteral("/org/freedesktop/login1/session/t4");
    const QDBusMessage added =
        logind.control(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
                       {QStringLiteral("t4"), QStringLiteral("seat0"),
                        QVariant::fromValue(quint32(1000)), QStringLiteral("someone"), true});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    AppProcess app(bus.address());
    app.setSetting(StandbySettings::Keys::lockScreen, true);
    // Only the lock may bring the standby screen up: the longest delay, counted from a move of
    // the pointer now, since a display without input for longer shows it at once.
    app.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.back());
    desktop.moveTo(QPoint(desktop.screenSize().width() / 2, desktop.screenSize().height() / 2));
    app.setVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    app.setVariable(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("t4"));
    ASSERT_TRUE(app.start()) << app.error().toStdString();

    const QSize screen = desktop.screenSize();
    const auto coversScreen = [&] {
        const auto windows = desktop.windowsOf(app.pid());
        return std::any_of(windows.begin(), windows.end(), [&](const XDesktop::Window& one) {
            return one.viewable && one.frame.size() == screen;
        });
    };
    // The program is up once its notch shows.
    ASSERT_TRUE(pumpUntil([&] { return !desktop.windowsOf(app.pid()).isEmpty(); }, 30000))
        << app.output().toStdString();
    pumpFor(500);
    EXPECT_FALSE(coversScreen());

    const auto setLocked = [&](bool locked) {
        const QDBusMessage reply =
            logind.call(session, QStringLiteral("org.freedesktop.login1.Session"),
                        QStringLiteral("SetLockedHint"), {locked});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    };
    setLocked(true);
    EXPECT_TRUE(pumpUntil(coversScreen, 30000)) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains("Экран ожидания: locked")) << app.output().toStdString();
    setLocked(false);
    EXPECT_TRUE(pumpUntil([&] { return !coversScreen(); }, 30000)) << app.output().toStdString();
}

// The viewable top-level windows of process `pid` on each screen of the X server `display` names,
// by screen: their frames on that screen.
QList<QList<QRect>> windowsByScreen(const QByteArray& display, qint64 pid) {
    QList<QList<QRect>> found;
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return found;
    }
    const char name[] = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
    const xcb_atom_t pidAtom = atom ? atom->atom : XCB_NONE;
    std::free(atom);
    for (auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection)); roots.rem;
         xcb_screen_next(&roots)) {
        QList<QRect> frames;
        auto* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, roots.data->root), nullptr);
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = xcb_query_tree_children(tree)[i];
            auto* owner = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours =
                owner && xcb_get_property_value_length(owner) == 4 &&
                *static_cast<const quint32*>(xcb_get_property_value(owner)) == quint32(pid);
            std::free(owner);
            auto* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, window), nullptr);
            auto* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
            if (ours && attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                frames.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
            }
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
        found.append(frames);
    }
    xcb_disconnect(connection);
    return found;
}

// On a server of two classic X screens (each a desktop of its own), the standby screen shows one
// clock on each, covering that screen whole, rather than both on the program's screen.
TEST(StandbyAppX11, EachClassicScreenHasAClockOfItsOwn) {
    const TwoScreenServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "no server of two screens";
    const QByteArray& display = server.display();

    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    DBusMock logind(bus.address(), DBusMock::Template{QStringLiteral("logind"),
                                                      QStringLiteral("org.freedesktop.login1")});
    ASSERT_TRUE(logind.isRunning()) << logind.error().toStdString();
    const QDBusMessage added =
        logind.control(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
                       {QStringLiteral("t5"), QStringLiteral("seat0"),
                        QVariant::fromValue(quint32(1000)), QStringLiteral("someone"), true});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();

    AppProcess app(bus.address());
    app.setSetting(StandbySettings::Keys::lockScreen, true);
    app.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.back());
    app.setVariable(QStringLiteral("DISPLAY"), QString::fromLatin1(display + ".0"));
    app.setVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    app.setVariable(QStringLiteral("XDG_SESSION_ID"), QStringLiteral("t5"));
    ASSERT_TRUE(app.start()) << app.error().toStdString();
    ASSERT_TRUE(
        pumpUntil([&] { return !windowsByScreen(display, app.pid()).value(0).isEmpty(); }, 30000))
        << app.output().toStdString();
    pumpFor(500);

    const QDBusMessage locked = logind.call(QStringLiteral("/org/freedesktop/login1/session/t5"),
                                            QStringLiteral("org.freedesktop.login1.Session"),
                                            QStringLiteral("SetLockedHint"), {true});
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
    const QList<QRect> sizes{QRect(0, 0, 1024, 768), QRect(0, 0, 800, 600)};
    const auto clocks = [&] {
        const QList<QList<QRect>> windows = windowsByScreen(display, app.pid());
        QList<int> count;
        for (qsizetype screen = 0; screen < windows.size(); ++screen) {
            count.append(int(windows[screen].count(sizes.value(screen))));
        }
        return count;
    };
    EXPECT_TRUE(pumpUntil(
        [&] {
            return clocks() == QList<int>{1, 1};
        },
        30000))
        << "clocks covering each screen: " << clocks().value(0) << ", " << clocks().value(1) << "\n"
        << app.output().toStdString();
    app.signal(SIGTERM);
    app.waitForExit(30000);
}

// The program under openbox, which keeps the keyboard focus on a window of its own while none of
// the windows it manages is active.
using StandbyUnderWindowManagerAppX11 = StandbyWalkFixture;

TEST_F(StandbyUnderWindowManagerAppX11, TheStandbyFromTheMenuEndsOnAKey) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    const struct {
        const char* name;
        quint32 keysym;
    } keys[] = {{"Shift", 0xffe1}, {"a", 0x61}, {"Return", 0xff0d}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, menuTimeout));
        desktop.moveTo(notchCentre());
        pumpFor(300);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(&AppMenuRows::standby));
        ASSERT_TRUE(pumpUntil([&] { return standby().has_value(); }, menuTimeout))
            << "no standby screen\n"
            << app->output().toStdString();
        // It has the keys, not the window manager's own window; then a key, while the pointer
        // stays where it is: only the key may end it.
        ASSERT_TRUE(pumpUntil([&] { return desktop.focusShielded(); }, menuTimeout))
            << "the standby screen does not take the keys";
        pumpFor(300);
        ASSERT_TRUE(standby().has_value());
        desktop.key(key.keysym);
        EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << "the key leaves the standby screen up\n"
            << app->output().toStdString();
        ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    }
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

TEST_F(StandbyUnderWindowManagerAppX11, AKeyTypedIntoAnotherProgramBeforeTheTakeBackEndsIt) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_NO_FATAL_FAILURE(openStandby());
    InstantFocusTaker taker;
    ASSERT_TRUE(taker.isConnected());
    pumpFor(300);
    ASSERT_TRUE(standby().has_value()) << app->output().toStdString();
    taker.takeFocusAndType(0x61); // "a"
    ASSERT_EQ(taker.keys(), 1) << "the key did not reach the other program first";
    // It reached a window the screen hides: the screen goes, so that the user sees where it went.
    EXPECT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
        << "the screen stays up over the window the key went into\n"
        << app->output().toStdString();
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

// What a key that ends a standby screen come by idleness meets: a page of the open panel, what was
// typed on it before, and whether the page's picture must stay the same too (a page with nothing
// that moves).
struct IdleKeyCase {
    const char* name;
    NotchPage page;
    std::vector<quint32> typed;
    quint32 key;
    bool samePicture;
};

// The open panel under the pointer when the screen comes by idleness, after the shortest delay.
// Each page is a suite of its own, so that their minutes of idleness pass side by side.
class StandbyIdleKeysFixture : public StandbyWalkFixture {
protected:
    void configure(AppProcess& process) override {
        process.setSetting(StandbySettings::Keys::delay, StandbyPreferences::allowedDelays.front());
    }

    // Rests the pointer on the notch's own strip at the top of the open panel, above the pages:
    // no control reaches there, so nothing is hovered, and the panel stays open under it.
    void restOffTheControls() {
        desktop.moveTo(notchCentre());
        pumpFor(500);
    }

    void leavesThePanelAsItWas(const IdleKeyCase& one) {
        SCOPED_TRACE(one.name);
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout))
            << app->output().toStdString();
        notchId = notchWindow()->id;
        const int idleWait = int(StandbyPreferences::allowedDelays.front() * 1000) + 60000;
        const int index = pageIndex(one.page);
        ASSERT_NO_FATAL_FAILURE(turnToPage(one.page, one.name, menuTimeout));
        for (const quint32 keysym : one.typed) {
            desktop.key(keysym);
            pumpFor(150);
        }
        restOffTheControls();
        const QImage before = stillNotchImage(500, menuTimeout);
        ASSERT_TRUE(isOpen()) << "the panel closed under the resting pointer";
        ASSERT_EQ(markedPage(before), index);
        // Nothing moves until the screen has come and has the keys.
        ASSERT_TRUE(
            pumpUntil([&] { return standby().has_value() && desktop.focusShielded(); }, idleWait))
            << "no standby screen with the keys\n"
            << app->output().toStdString();
        pumpFor(300);
        desktop.key(one.key);
        ASSERT_TRUE(pumpUntil([&] { return !standby().has_value(); }, menuTimeout))
            << "the key leaves the standby screen up\n"
            << app->output().toStdString();
        pumpFor(1000);
        EXPECT_TRUE(isOpen()) << "the key closed the panel under the screen";
        EXPECT_EQ(markedPage(notchImage()), index) << "the key turned the page under the screen";
        if (one.samePicture) {
            const QImage after = stillNotchImage(500, menuTimeout);
            EXPECT_TRUE(after == before) << "the key acted on the page under the screen";
            if (after != before) {
                const QString name = QStringLiteral("standby-idle-keys-%1-").arg(index);
                keepPicture(before, name + QStringLiteral("before"));
                keepPicture(after, name + QStringLiteral("after"));
            }
        }
        ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
        const QStringList unexpected = output.unexpected(app->output());
        EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
    }
};

using StandbyIdleKeysNotesAppX11 = StandbyIdleKeysFixture;
using StandbyIdleKeysCalendarAppX11 = StandbyIdleKeysFixture;
using StandbyIdleKeysCalculatorAppX11 = StandbyIdleKeysFixture;

TEST_F(StandbyIdleKeysNotesAppX11, TheKeyThatEndsItLeavesThePanelUnderItAsItWas) {
    leavesThePanelAsItWas({"Left on the notes page", NotchPage::notes, {}, 0xff51, false});
}

TEST_F(StandbyIdleKeysCalendarAppX11, TheKeyThatEndsItLeavesThePanelUnderItAsItWas) {
    leavesThePanelAsItWas({"Escape on the calendar", NotchPage::calendar, {}, 0xff1b, false});
}

TEST_F(StandbyIdleKeysCalculatorAppX11, TheKeyThatEndsItLeavesThePanelUnderItAsItWas) {
    constexpr quint32 keypadPlus = 0xffab;
    leavesThePanelAsItWas({"Return on the calculator holding 2+3",
                           NotchPage::tools,
                           {0x32, keypadPlus, 0x33},
                           0xff0d,
                           true});
}

} // namespace
