// Global hot keys on a real X server: keys are sent with XTest from a second connection, as a
// keyboard would send them.
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/XcbHotKeyGrabber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <functional>

using namespace quillmere;

namespace {

constexpr quint32 escapeSym = 0xff1b;
constexpr quint32 spaceSym = 0x20;
constexpr quint32 controlSym = 0xffe3;
constexpr quint32 altSym = 0xffe9;
constexpr quint32 superSym = 0xffeb;
constexpr quint32 numLockSym = 0xff7f;
constexpr quint32 capsLockSym = 0xffe5;
constexpr quint32 f5Sym = 0xffc2;
constexpr quint32 kp5Sym = 0xffb5;

// Another client of the same server: presses keys through XTest and can hold grabs of its own.
class OtherClient {
public:
    OtherClient() {
        connection = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        symbols = xcb_key_symbols_alloc(connection);
    }
    ~OtherClient() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(connection);
    }

    xcb_keycode_t code(quint32 keysym) const {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }

    void send(quint8 type, quint32 keysym) {
        xcb_test_fake_input(connection, type, code(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
    }
    void down(quint32 keysym) { send(XCB_KEY_PRESS, keysym); }
    void up(quint32 keysym) { send(XCB_KEY_RELEASE, keysym); }
    // Presses `keysym` with the modifier keys held.
    void tap(quint32 keysym, std::initializer_list<quint32> modifiers = {}) {
        for (quint32 m : modifiers) {
            down(m);
        }
        down(keysym);
        up(keysym);
        for (quint32 m : modifiers) {
            up(m);
        }
        sync();
    }
    void sync() {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    bool grab(quint32 keysym, quint16 mask) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, mask, code(keysym),
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }

    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

// Runs the event loop until `done` or two seconds have passed.
bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Lets events that should not come have their chance to arrive.
void settle() {
    pumpUntil([] { return false; });
}

class HotKeysX11Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")); }

    OtherClient keyboard;
    XcbHotKeyGrabber grabber;
    HotKeyCenter center{grabber};
};

TEST_F(HotKeysX11Test, RegisteredKeyFiresFromAnXTestPress) {
    int escapes = 0;
    int spaces = 0;
    ASSERT_TRUE(center.registerKey(53, 0, [&] { ++escapes; }).has_value());
    ASSERT_TRUE(center.registerKey(49, HotKeyCombo::required, [&] { ++spaces; }).has_value());

    keyboard.tap(escapeSym);
    EXPECT_TRUE(pumpUntil([&] { return escapes == 1; }));
    keyboard.tap(spaceSym, {controlSym, altSym, superSym});
    EXPECT_TRUE(pumpUntil([&] { return spaces == 1; }));
    // Space alone, or with fewer modifiers, is not the combination.
    keyboard.tap(spaceSym, {controlSym, altSym});
    keyboard.tap(escapeSym, {controlSym});
    settle();
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(escapes, 1);
}

TEST_F(HotKeysX11Test, LocksDoNotDisableAKey) {
    int presses = 0;
    ASSERT_TRUE(center.registerKey(96, 0, [&] { ++presses; }).has_value()); // F5
    ASSERT_TRUE(center.registerKey(87, 0, [&] { ++presses; }).has_value()); // keypad 5
    for (quint32 lock : {capsLockSym, numLockSym}) {
        keyboard.tap(lock); // locks on
        keyboard.tap(f5Sym);
        keyboard.tap(kp5Sym);
    }
    keyboard.tap(capsLockSym); // Num Lock alone
    keyboard.tap(kp5Sym);
    keyboard.tap(numLockSym); // both off again
    EXPECT_TRUE(pumpUntil([&] { return presses == 5; })) << presses;
}

TEST_F(HotKeysX11Test, KeyHeldByAnotherClientIsRefused) {
    ASSERT_TRUE(keyboard.grab(f5Sym, 4)); // Control+F5 belongs to the other client
    EXPECT_EQ(center.registerKey(96, HotKeyCombo::control, [] {}), std::nullopt);
    // Its id is consumed, and a free key still registers.
    EXPECT_EQ(center.registerKey(96, HotKeyCombo::shift, [] {}), 2u);
}

TEST_F(HotKeysX11Test, UnregisteredKeyGoesBackToTheServer) {
    const auto id = center.registerKey(96, HotKeyCombo::option, [] {});
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(keyboard.grab(f5Sym, 8)); // held by us
    center.unregister(*id);
    EXPECT_TRUE(center.isEmpty());
    EXPECT_TRUE(keyboard.grab(f5Sym, 8));
    EXPECT_TRUE(keyboard.grab(f5Sym, 8 | 2 | 16)); // the lock variants are free too
}

TEST_F(HotKeysX11Test, HeldKeyFiresOnceAndActionsMayChangeTheRegistry) {
    int presses = 0;
    std::optional<quint32> id;
    id = center.registerKey(53, 0, [&] {
        ++presses;
        center.unregister(*id);
        id = center.registerKey(53, 0, [&] { ++presses; });
    });
    keyboard.down(escapeSym);
    keyboard.down(escapeSym); // what auto-repeat sends
    keyboard.down(escapeSym);
    keyboard.up(escapeSym);
    keyboard.sync();
    EXPECT_TRUE(pumpUntil([&] { return presses >= 1; }));
    settle();
    EXPECT_EQ(presses, 1);
    keyboard.tap(escapeSym);
    EXPECT_TRUE(pumpUntil([&] { return presses == 2; }));
}

TEST_F(HotKeysX11Test, OurOwnCombinationTwiceIsRefused) {
    EXPECT_TRUE(center.registerKey(53, 0, [] {}).has_value());
    EXPECT_EQ(center.registerKey(53, 0, [] {}), std::nullopt);
}

} // namespace
