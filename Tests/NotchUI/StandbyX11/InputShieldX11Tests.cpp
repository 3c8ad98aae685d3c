// The input shield against other clients of a real X server: a program whose many windows take the
// top in turn, in a window manager's frames or not; a burst of one daemon's new windows; another
// client's keyboard grab, which alone has the shield look for its end on a timer; and an X server
// at its client limit, which leaves the shield without a connection.
#include "CategoryLog.h"
#include "PrivateXServer.h"
#include "StandbyX11Fixture.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Windows of one client on a connection of its own: a program's override-redirect windows, or a
// window manager's frames, each of which may hold another client's window marked as managed
// (WM_STATE), as a reparenting window manager does.
class OneClient {
public:
    OneClient() : connection_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(connection_)) {
            screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        }
    }
    ~OneClient() { xcb_disconnect(connection_); }
    OneClient(const OneClient&) = delete;
    OneClient& operator=(const OneClient&) = delete;

    bool isConnected() const { return screen_ != nullptr; }

    // A new window at the top of the root's children, mapped.
    xcb_window_t add(const QRect& frame) {
        const xcb_window_t window = create(frame);
        xcb_map_window(connection_, window);
        sync();
        return window;
    }
    // A new window, not mapped yet.
    xcb_window_t create(const QRect& frame) {
        const xcb_window_t window = xcb_generate_id(connection_);
        const quint32 values[] = {1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root,
                          qint16(frame.x()), qint16(frame.y()), quint16(frame.width()),
                          quint16(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        return window;
    }
    // Maps `window`, raised to the top first in the same flush when `raised`, as a notification
    // daemon shows a bubble. The server is held meanwhile, so that the shield's look at the
    // stacking comes after both, as it mostly does.
    void map(xcb_window_t window, bool raised) {
        xcb_grab_server(connection_);
        if (raised) {
            const quint32 above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        }
        xcb_map_window(connection_, window);
        xcb_ungrab_server(connection_);
        sync();
    }
    // Puts another client's `window` into `frame`, one of this client's, and marks it managed.
    void frame(xcb_window_t frame, xcb_window_t window) {
        xcb_reparent_window(connection_, window, frame, 0, 0);
        const char name[] = "WM_STATE";
        auto* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        ASSERT_NE(atom, nullptr);
        const quint32 state[] = {1, XCB_NONE}; // NormalState, no icon
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32,
                            2, state);
        std::free(atom);
        sync();
    }
    void raise(xcb_window_t window) {
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        sync();
    }
    // Whether a viewable window lies above `window` among the root's children.
    bool covered(xcb_window_t window) {
        auto* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen_->root), nullptr);
        if (!tree) {
            return false;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        bool found = false;
        bool above = false;
        for (int i = 0; i < count && !above; ++i) {
            if (found) {
                auto* attributes = xcb_get_window_attributes_reply(
                    connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
                above = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                std::free(attributes);
            }
            found = found || children[i] == window;
        }
        std::free(tree);
        return above;
    }

private:
    void sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
};

// Forty windows take the top of the stack in turn, each taken back by the shield before the next.
// One program's windows, directly on the root or in a window manager's frames, are one program
// coming back again and again: a fight, which ends the screen. Forty programs' windows in the
// frames of one window manager are a flood of different windows: no fight.
TEST_F(StandbyX11, OneProgramsManyWindowsTakingTheTopInTurnAreAFight) {
    constexpr int windows = 40;
    struct Case {
        const char* name;
        bool framed;
        bool oneProgram;
    };
    const std::vector<Case> cases{
        {"one program's windows", false, true},
        {"one program's windows in a window manager's frames", true, true},
        {"many programs' windows in a window manager's frames", true, false},
    };
    CategoryLog log("com.orvak.notch.window");
    clock.hold();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissals = 0;
        log.clear();
        std::vector<std::unique_ptr<OneClient>> programs;
        OneClient manager;
        ASSERT_TRUE(manager.isConnected());
        std::vector<xcb_window_t> tops;
        for (int i = 0; i < windows; ++i) {
            if (c.oneProgram ? programs.empty() : true) {
                programs.push_back(std::make_unique<OneClient>());
                ASSERT_TRUE(programs.back()->isConnected());
            }
            // Away from the pointer, which stays where it is: a move would end the screen.
            const QRect at(1000 + i * 10, 500, 200, 200);
            const xcb_window_t own = programs.back()->add(at);
            if (c.framed) {
                const xcb_window_t frame = manager.add(at);
                ASSERT_NO_FATAL_FAILURE(manager.frame(frame, own));
                tops.push_back(frame);
            } else {
                tops.push_back(own);
            }
        }
        showAndSettle(IdleWatcher::Reason::idle);
        ASSERT_TRUE(controller->isVisible());
        for (int turn = 0; turn < windows && controller->isVisible(); ++turn) {
            OneClient& raiser = c.framed ? manager : *programs[c.oneProgram ? 0 : turn];
            raiser.raise(tops[turn]);
            ASSERT_TRUE(pumpUntil([&] {
                return raiser.covered(tops[turn]) || !controller->isVisible();
            })) << "not put under the shield the "
                << turn + 1 << "th time";
        }
        if (c.oneProgram) {
            EXPECT_TRUE(pumpUntil([&] { return !controller->isVisible(); }))
                << "the screen stays over the fight";
            EXPECT_EQ(log.count(QStringLiteral("снова и снова забирает место поверх окон")), 1);
        } else {
            EXPECT_TRUE(controller->isVisible()) << "ended by a flood of different programs";
            EXPECT_EQ(log.count(QStringLiteral("снова и снова забирает")), 0);
            controller->hide();
        }
        ASSERT_TRUE(pumpUntil([&] { return !input.focusShielded(); }));
        ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
    }
}

// A burst of notification bubbles, made as daemons make them: one client's new windows, each
// mapped once within a moment, raised as it is mapped or raised once more as it shows. Each is put
// under the shield and none is a take-back: the screen stays. One new window that then comes back
// again and again is still a fight.
TEST_F(StandbyX11, ABurstOfOneProgramsNewWindowsIsNoFight) {
    constexpr int bubbles = 24;
    struct Case {
        const char* name;
        bool raisedAtTheMap;
        bool raisedOnceMore;
    };
    const std::vector<Case> cases{
        {"mapped", false, false},
        {"raised as it is mapped", true, false},
        {"raised once more as it shows", false, true},
    };
    CategoryLog log("com.orvak.notch.window");
    clock.hold();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissals = 0;
        log.clear();
        OneClient daemon;
        ASSERT_TRUE(daemon.isConnected());
        showAndSettle(IdleWatcher::Reason::idle);
        ASSERT_TRUE(controller->isVisible());
        // Made at once and shown one by one, as a daemon does: a bubble made before the next
        // ones lies under them until raised.
        std::vector<xcb_window_t> shown;
        for (int bubble = 0; bubble < bubbles; ++bubble) {
            // Away from the pointer, which stays where it is: a move would end the screen.
            shown.push_back(daemon.create(QRect(600, 50 + bubble * 5, 200, 60)));
        }
        for (int bubble = 0; bubble < bubbles; ++bubble) {
            const xcb_window_t window = shown[std::size_t(bubble)];
            daemon.map(window, c.raisedAtTheMap);
            const auto putUnder = [&] {
                return pumpUntil(
                    [&] { return daemon.covered(window) || !controller->isVisible(); });
            };
            ASSERT_TRUE(putUnder()) << "bubble " << bubble + 1 << " stays over the screen";
            if (c.raisedOnceMore) {
                daemon.raise(window);
                ASSERT_TRUE(putUnder()) << "bubble " << bubble + 1 << " stays over the screen";
            }
            ASSERT_TRUE(controller->isVisible()) << "bubble " << bubble + 1 << " ended the screen";
        }
        pumpFor(200);
        EXPECT_TRUE(controller->isVisible()) << "a burst of bubbles ended the screen";
        EXPECT_EQ(log.count(QStringLiteral("снова и снова забирает")), 0);
        // The last bubble, new, raised again and again: a fight.
        for (int raise = 0; raise < 16 && controller->isVisible(); ++raise) {
            daemon.raise(shown.back());
            ASSERT_TRUE(pumpUntil(
                [&] { return daemon.covered(shown.back()) || !controller->isVisible(); }));
        }
        EXPECT_TRUE(pumpUntil([&] { return !controller->isVisible(); }))
            << "a new window coming back again and again is no fight";
        EXPECT_EQ(log.count(QStringLiteral("снова и снова забирает место поверх окон")), 1);
        EXPECT_EQ(dismissals, 1);
        ASSERT_TRUE(pumpUntil([&] { return !input.focusShielded(); }));
        ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
    }
}

// The shield looks for the end of another client's grab of the keyboard on the scheduler only
// while one holds it: an idle screen with nothing grabbed wakes nothing. A grab held at the rise
// (a menu) and one taken later (a locker) both start the look, and their end stops it.
TEST_F(StandbyX11, TheGrabIsLookedForOnlyWhileAnotherClientHoldsTheKeyboard) {
    for (const bool atTheRise : {false, true}) {
        SCOPED_TRACE(atTheRise ? "held at the rise" : "taken while up");
        dismissals = 0;
        LockerGrab other;
        if (atTheRise) {
            ASSERT_TRUE(other.take());
        }
        showAndSettle(IdleWatcher::Reason::idle);
        if (!atTheRise) {
            ASSERT_TRUE(input.focusShielded());
            pumpFor(300);
            EXPECT_EQ(grabChecks.pendingCount(), 0) << "looked for a grab no one holds";
            ASSERT_TRUE(other.take());
        }
        EXPECT_TRUE(pumpUntil([&] { return grabChecks.pendingCount() == 1; }))
            << "the grab's end is not looked for";
        grabChecks.advance(1);
        EXPECT_EQ(grabChecks.pendingCount(), 1) << "stopped looking while the grab holds";
        other.release();
        EXPECT_TRUE(pumpUntil([&] {
            grabChecks.advance(0.25);
            return grabChecks.pendingCount() == 0 && input.focusShielded();
        })) << "still looking once the grab has ended";
        input.key(0x61); // "a"
        ASSERT_TRUE(pumpUntil([&] { return !controller->isVisible(); }));
        ASSERT_TRUE(pumpUntil([&] { return !input.focusShielded(); }));
        EXPECT_EQ(grabChecks.pendingCount(), 0);
        ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
    }
    // A screen that ends while the grab still holds stops looking with it.
    LockerGrab other;
    showAndSettle(IdleWatcher::Reason::idle);
    ASSERT_TRUE(other.take());
    ASSERT_TRUE(pumpUntil([&] { return grabChecks.pendingCount() == 1; }));
    controller->hide();
    EXPECT_EQ(grabChecks.pendingCount(), 0) << "still looking once the screen has gone";
    other.release();
    ASSERT_TRUE(pumpUntil([&] { return controller->fadingCount() == 0; }));
}

// Runs `before` once, ahead of the first queued call the shield's thread posts to its object.
class BeforeFirstReport final : public QObject {
public:
    explicit BeforeFirstReport(std::function<void()> before) : before_(std::move(before)) {}
    bool ran() const { return ran_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && !std::exchange(ran_, true)) {
            before_();
        }
        return false;
    }

private:
    std::function<void()> before_;
    bool ran_ = false;
};

// The thread reports a press to the main thread, which may end the screen (through the raw
// monitor) and show the next one before the report arrives: the press was the first screen's,
// and the next screen ends only on a press of its own.
TEST_F(StandbyX11, APressReportedLateIsNotTheNextRisesInput) {
    int first = 0;
    int next = 0;
    const auto stays = [](InputShield::Loss) {};
    ASSERT_EQ(shield.raise([&] { ++first; }, stays), InputShield::Rise::own);
    ASSERT_TRUE(pumpUntil([&] { return input.focusShielded(); }));
    BeforeFirstReport endAndRiseAgain([&] {
        shield.lowerWhenFree();
        ASSERT_EQ(shield.raise([&] { ++next; }, stays), InputShield::Rise::own);
    });
    shield.installEventFilter(&endAndRiseAgain);
    input.key(0x61); // "a"
    ASSERT_TRUE(pumpUntil([&] { return endAndRiseAgain.ran(); }));
    pumpFor(300);
    EXPECT_EQ(first, 0) << "told a screen that had ended";
    EXPECT_EQ(next, 0) << "the next screen ended on the last one's press";
    input.key(0x61);
    EXPECT_TRUE(pumpUntil([&] { return next == 1; })) << "its own press went untold";
    shield.removeEventFilter(&endAndRiseAgain);
    shield.lower();
    ASSERT_TRUE(pumpUntil([&] { return !input.focusShielded(); }));
}

// A private X server that takes no more than 63 clients, and connections that fill it.
class LimitedServer {
public:
    LimitedServer() = default;
    ~LimitedServer() { letGo(int(filling_.size())); }
    LimitedServer(const LimitedServer&) = delete;
    LimitedServer& operator=(const LimitedServer&) = delete;

    const QByteArray& display() const { return server_.display(); }

    // Connects until the server turns a connection away; how many it took.
    int fill() {
        int taken = 0;
        for (int tries = 0; tries < 256; ++tries) {
            xcb_connection_t* one = xcb_connect(display().constData(), nullptr);
            if (xcb_connection_has_error(one)) {
                xcb_disconnect(one);
                return taken;
            }
            filling_.push_back(one);
            ++taken;
        }
        return taken;
    }
    // Lets `count` of the filling connections go.
    void letGo(int count) {
        for (; count > 0 && !filling_.empty(); --count) {
            xcb_disconnect(filling_.back());
            filling_.pop_back();
        }
    }

private:
    PrivateXServer server_{{QStringLiteral("-maxclients"), QStringLiteral("64")}};
    std::vector<xcb_connection_t*> filling_;
};

// The shield on an X server at its client limit, the first time and after its own client was
// killed (as xkill does): it does not rise, and says so at every rise rather than rising "up but
// not its own" with nothing shielded; once the server has room, the next rise connects and has
// the keys. A shield that cannot connect is never taken for one whose keys a menu holds.
TEST(InputShieldX11, AtTheServersClientLimitItNeverRisesWithoutAConnection) {
    LimitedServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "no private X server";
    const QByteArray previous = qgetenv("DISPLAY");
    qputenv("DISPLAY", server.display());
    {
        ManualClock time;
        FakeScheduler scheduler(time);
        X11InputShield shield(SystemClock::shared(), scheduler);
        int losses = 0;
        const auto rise = [&] {
            return shield.raise({}, [&](InputShield::Loss loss) {
                losses += loss == InputShield::Loss::connection;
            });
        };
        const auto refusedAgainAndAgain = [&] {
            for (int again = 0; again < 3; ++again) {
                EXPECT_FALSE(shield.canRise());
                EXPECT_EQ(rise(), InputShield::Rise::noConnection) << "rise " << again + 1;
            }
        };

        ASSERT_GT(server.fill(), 0);
        refusedAgainAndAgain();

        // Room for the shield and for the look at it.
        server.letGo(2);
        ASSERT_TRUE(StandbyX11::pumpUntil([&] { return shield.canRise(); }));
        ASSERT_EQ(rise(), InputShield::Rise::own);
        xcb_connection_t* look = xcb_connect(server.display().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(look));
        auto* focus = xcb_get_input_focus_reply(look, xcb_get_input_focus(look), nullptr);
        ASSERT_NE(focus, nullptr);
        const xcb_window_t shieldWindow = focus->focus;
        std::free(focus);

        // Its client killed, and the slot it leaves taken at once by another client.
        xcb_kill_client(look, shieldWindow);
        std::free(xcb_get_input_focus_reply(look, xcb_get_input_focus(look), nullptr));
        ASSERT_TRUE(StandbyX11::pumpUntil([&] { return losses == 1; })) << "the loss is not told";
        server.fill();
        refusedAgainAndAgain();

        server.letGo(1);
        ASSERT_TRUE(StandbyX11::pumpUntil([&] { return shield.canRise(); }));
        EXPECT_EQ(rise(), InputShield::Rise::own);
        shield.lower();
        xcb_disconnect(look);
    }
    qputenv("DISPLAY", previous);
}

} // namespace
