// Global hot keys on a real X server: keys are sent with XTest from a second connection, as a
// keyboard would send them.
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/XcbHotKeyGrabber.h"
#include "XTestKeyboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace quillmere;
using quillmere::test::XTestKeyboard;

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

// Runs the event loop until `done` or `milliseconds` have passed (generous by default, so a busy
// machine fails nothing).
bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Lets events that should not come have their chance to arrive.
void settle() {
    pumpUntil([] { return false; }, 2000);
}

class HotKeysX11Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")); }

    XTestKeyboard keyboard;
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
    ASSERT_TRUE(keyboard.grabKey(f5Sym, 4)); // Control+F5 belongs to the other client
    EXPECT_EQ(center.registerKey(96, HotKeyCombo::control, [] {}), std::nullopt);
    // Its id is consumed, and a free key still registers.
    EXPECT_EQ(center.registerKey(96, HotKeyCombo::shift, [] {}), 2u);
}

TEST_F(HotKeysX11Test, UnregisteredKeyGoesBackToTheServer) {
    const auto id = center.registerKey(96, HotKeyCombo::option, [] {});
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(keyboard.grabKey(f5Sym, 8)); // held by us
    center.unregister(*id);
    EXPECT_TRUE(center.isEmpty());
    EXPECT_TRUE(keyboard.grabKey(f5Sym, 8));
    EXPECT_TRUE(keyboard.grabKey(f5Sym, 8 | 2 | 16)); // the lock variants are free too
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
