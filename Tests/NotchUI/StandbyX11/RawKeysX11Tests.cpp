// The raw input monitor on the test's X server: a key pressed anywhere wakes it, wherever the key
// goes (a key typed into another program while the standby screen shows ends it); a key held since
// before it started, let go, does not.
#include "NotchUI/X11/XInputRawMonitor.h"

#include "FakeInput.h"
#include "OtherProgramWindow.h"
#include "StandbyX11Fixture.h"
#include "X11DesktopStandIns.h"

#include <gtest/gtest.h>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <functional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr quint32 rawKeysA = 0x61;

// Where a key may go while the standby screen shows: each is a way the screen's own window does
// not get it.
struct RawKeyRoute {
    const char* name;
    // Sets the route up on another client's connection; the key then goes its way.
    std::function<void(x11standins::OwnConnection&, OtherProgramWindow&, FakeInput&)> prepare;
};

TEST(RawKeysX11, AKeyPressedAnywhereWakesTheMonitor) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    const RawKeyRoute routes[] = {
        {"into another program's window, which took the focus",
         [](x11standins::OwnConnection&, OtherProgramWindow& window, FakeInput&) {
             window.map();
             window.takeFocus();
         }},
        {"to a client that grabbed the key on the root",
         [](x11standins::OwnConnection& other, OtherProgramWindow&, FakeInput&) {
             xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other.connection);
             xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, rawKeysA);
             const xcb_keycode_t code = codes ? codes[0] : 0;
             std::free(codes);
             xcb_key_symbols_free(symbols);
             xcb_grab_key(other.connection, 0, other.root, XCB_MOD_MASK_ANY, code,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
             other.sync();
         }},
        {"to a client that holds the keyboard",
         [](x11standins::OwnConnection& other, OtherProgramWindow&, FakeInput&) {
             std::free(xcb_grab_keyboard_reply(
                 other.connection,
                 xcb_grab_keyboard(other.connection, 0, other.root, XCB_CURRENT_TIME,
                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                 nullptr));
         }},
    };
    for (const RawKeyRoute& route : routes) {
        SCOPED_TRACE(route.name);
        FakeInput input;
        ASSERT_TRUE(input.isConnected());
        x11standins::OwnConnection other;
        OtherProgramWindow window(QRect(40, 40, 200, 100));
        ASSERT_TRUE(window.isConnected());
        XInputRawMonitor monitor;
        int wakes = 0;
        ASSERT_TRUE(monitor.start([&] { ++wakes; }));
        route.prepare(other, window, input);
        input.key(rawKeysA);
        EXPECT_TRUE(StandbyX11::pumpUntil([&] { return wakes > 0; }, 20000))
            << "the key went by unseen";
        monitor.stop();
    }
}

TEST(RawKeysX11, AKeyHeldSinceBeforeTheStartIsNotInputWhenLetGo) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    FakeInput input;
    ASSERT_TRUE(input.isConnected());
    XInputRawMonitor monitor;
    int wakes = 0;
    input.press(rawKeysA);
    ASSERT_TRUE(monitor.start([&] { ++wakes; }));
    input.release(rawKeysA);
    StandbyX11::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(wakes, 0) << "the release woke it";
    // What it does see still comes.
    input.moveTo({300, 300});
    EXPECT_TRUE(StandbyX11::pumpUntil([&] { return wakes > 0; }, 20000));
}

} // namespace

// The key that ends one screen is read off the monitor's connection while it stops (its
// deselection waits for the server's answer), so no wake-up reports it then. The next start
// does not take it for new input when its connection next wakes (here, for a change of the
// pointer's button map, which every client is told of).
TEST(RawKeysX11, APressFromBeforeAStopIsNotTheNextStartsInput) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    FakeInput input;
    ASSERT_TRUE(input.isConnected());
    x11standins::OwnConnection other;
    XInputRawMonitor monitor;
    ASSERT_TRUE(monitor.start([] {}));
    input.key(rawKeysA);
    monitor.stop();
    int wakes = 0;
    ASSERT_TRUE(monitor.start([&] { ++wakes; }));
    xcb_get_pointer_mapping_reply_t* map = xcb_get_pointer_mapping_reply(
        other.connection, xcb_get_pointer_mapping(other.connection), nullptr);
    ASSERT_NE(map, nullptr);
    std::free(xcb_set_pointer_mapping_reply(
        other.connection,
        xcb_set_pointer_mapping(other.connection, xcb_get_pointer_mapping_map_length(map),
                                xcb_get_pointer_mapping_map(map)),
        nullptr));
    std::free(map);
    StandbyX11::pumpUntil([] { return false; }, 300);
    EXPECT_EQ(wakes, 0) << "the earlier press woke it";
    input.moveTo({310, 310});
    EXPECT_TRUE(StandbyX11::pumpUntil([&] { return wakes > 0; }, 20000));
}
