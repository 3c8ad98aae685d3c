/*
 * Tests HotKeyCenter against FakeHotKeyGrabber, whose press calls the handler the center
 * installed. It also covers the X11KeyMap conversions, the X grabber without a display, and
 * HoverKeyHold driven by a FakeScheduler on a ManualClock. The center hands out increasing ids and
 * maps each pressed id back to its action.
 */
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/HoverKeyHold.h"
#include "NotchCore/System/X11KeyMap.h"
#include "NotchCore/System/XcbHotKeyGrabber.h"

#include "FakeHotKeyGrabber.h"
#include "FakeScheduler.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;

namespace {

class HotKeyCenterTest : public ::testing::Test {
protected:
    test::FakeHotKeyGrabber grabber;
    HotKeyCenter center{grabber};
};

// Every attempt that reaches the grabber uses an id: 1 is granted, 2 is refused because another
// client holds it, 3 is granted and 4 is refused as a duplicate, so the next id is 5. The handler
// is installed once for all four.
TEST_F(HotKeyCenterTest, IdsCountUpAndARefusalConsumesItsId) {
    grabber.heldElsewhere = {HotKeyCombo{53, 0}};
    EXPECT_EQ(center.registerKey(49, 6400, [] {}), 1u);
    EXPECT_EQ(center.registerKey(53, 0, [] {}), std::nullopt);
    EXPECT_EQ(center.registerKey(124, 0, [] {}), 3u);
    // Our own combination twice is refused too.
    EXPECT_EQ(center.registerKey(124, 0, [] {}), std::nullopt);
    EXPECT_EQ(center.nextID(), 5u);
    EXPECT_EQ(grabber.installCalls, 1);
}

// A failed install stops registration before an id is taken, and the next call tries to install
// again, so the first success still gets id 1.
TEST_F(HotKeyCenterTest, HandlerThatCannotBeInstalledConsumesNoIdAndIsRetried) {
    grabber.installStatus = 1;
    EXPECT_EQ(center.registerKey(49, 6400, [] {}), std::nullopt);
    EXPECT_EQ(center.registerKey(49, 6400, [] {}), std::nullopt);
    EXPECT_EQ(center.nextID(), 1u);
    EXPECT_EQ(grabber.installCalls, 2);
    grabber.installStatus = 0;
    EXPECT_EQ(center.registerKey(49, 6400, [] {}), 1u);
}

TEST_F(HotKeyCenterTest, PressesRunTheirOwnAction) {
    int space = 0;
    int escape = 0;
    center.registerKey(49, 6400, [&] { ++space; });
    center.registerKey(53, 0, [&] { ++escape; });
    grabber.press(53);
    grabber.press(53);
    grabber.press(49, 6400);
    EXPECT_EQ(space, 1);
    EXPECT_EQ(escape, 2);
    // An id never given out, or already gone, runs nothing.
    center.handlePress(77);
    center.unregister(2);
    center.handlePress(2);
    EXPECT_EQ(escape, 2);
}

// Unknown and repeated ids are skipped, so each grabbed id is given back exactly once, in list
// order.
TEST_F(HotKeyCenterTest, UnregisterIgnoresUnknownIdsAndEmptiesTheRegistry) {
    const auto a = center.registerKey(49, 6400, [] {});
    const auto b = center.registerKey(53, 0, [] {});
    center.unregister(99);
    center.unregister(QList<quint32>{*a, 42, *b, *a});
    EXPECT_TRUE(center.isEmpty());
    EXPECT_EQ(grabber.ungrabbed, (QList<quint32>{*a, *b}));
    EXPECT_TRUE(grabber.grabbed.isEmpty());
}

// An action may change the registry while its own press is handled. Here it removes itself and
// registers another key, which then fires.
TEST_F(HotKeyCenterTest, ActionMayUnregisterItselfOrRegisterAnother) {
    std::optional<quint32> self;
    std::optional<quint32> other;
    int runs = 0;
    self = center.registerKey(53, 0, [&] {
        ++runs;
        center.unregister(*self);
        other = center.registerKey(124, 0, [&] { ++runs; });
    });
    grabber.press(53);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(grabber.holds(53));
    ASSERT_TRUE(other.has_value());
    grabber.press(124);
    EXPECT_EQ(runs, 2);
}

// As with any failed install, no id is consumed.
TEST(XcbHotKeyGrabberTest, WithoutAnXDisplayNothingInstalls) {
    // These tests run offscreen.
    XcbHotKeyGrabber grabber;
    EXPECT_EQ(grabber.install([](quint32) {}), XcbHotKeyGrabber::noDisplay);
    EXPECT_FALSE(grabber.grab(1, 53, 0));
    HotKeyCenter center(grabber);
    EXPECT_EQ(center.registerKey(53, 0, [] {}), std::nullopt);
    EXPECT_EQ(center.nextID(), 1u);
}

// Key code 66 has no keysym. mask ignores flag bits it does not map, such as 0x10000, and follows
// the given Modifiers, so moved bits change the result. lockVariants lists every mix of the two
// lock bits, and significant is the low byte without them.
TEST(X11KeyMapTest, KeysAndModifiers) {
    const std::pair<quint32, std::optional<quint32>> keys[] = {
        {0, 0x61},    {6, 0x7a},     {29, 0x30},    {25, 0x39},         {53, 0xff1b},
        {49, 0x20},   {124, 0xff53}, {122, 0xffbe}, {90, 0xffbe + 19},  {82, 0xffb0},
        {92, 0xffb9}, {76, 0xff8d},  {110, 0xff67}, {66, std::nullopt},
    };
    for (const auto& [code, sym] : keys) {
        EXPECT_EQ(X11KeyMap::keysym(code), sym) << code;
    }
    const X11KeyMap::Modifiers usual;
    EXPECT_EQ(X11KeyMap::mask(HotKeyCombo::required, usual), 4 + 8 + 64);
    EXPECT_EQ(X11KeyMap::mask(HotKeyCombo::shift | 0x10000, usual), 1);
    const X11KeyMap::Modifiers moved{32, 128, 16};
    EXPECT_EQ(X11KeyMap::mask(HotKeyCombo::option | HotKeyCombo::command, moved), 32 + 128);
    EXPECT_EQ(X11KeyMap::lockVariants(usual), (QList<quint16>{0, 2, 16, 18}));
    // Num Lock and Caps Lock never tell combinations apart.
    EXPECT_EQ(X11KeyMap::significant(usual), 0xff & ~2 & ~16);
}

// releases is declared before hold, so the counter outlives the hold. The hold is destroyed before
// the scheduler it uses.
class HoverKeyHoldTest : public ::testing::Test {
protected:
    test::ManualClock clock;
    test::FakeScheduler scheduler{clock};
    int releases = 0;
    std::unique_ptr<HoverKeyHold> hold =
        std::make_unique<HoverKeyHold>(scheduler, [this] { ++releases; });
};

// The default lifetime is 12, and a second start restarts the countdown. Started again at 5, the
// release is due at 17: nothing happens at 16.9, one release comes at 17, and it is never
// repeated.
TEST_F(HoverKeyHoldTest, ReleasesOnceAFullLifetimeAfterTheLastStart) {
    EXPECT_EQ(hold->lifetime(), 12.0);
    hold->start();
    scheduler.advance(5);
    hold->start();
    scheduler.advance(11.9);
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(hold->isRunning());
    scheduler.advance(0.1);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(hold->isRunning());
    scheduler.advance(30);
    EXPECT_EQ(releases, 1);
}

// After a start at 0, an extend at 10 moves the release from 12 to 22.
TEST_F(HoverKeyHoldTest, ExtendRestartsOnlyARunningCountdown) {
    hold->extend();
    EXPECT_FALSE(hold->isRunning());
    scheduler.advance(20);
    EXPECT_EQ(releases, 0);
    hold->start();
    scheduler.advance(10);
    hold->extend();
    scheduler.advance(10);
    EXPECT_EQ(releases, 0);
    scheduler.advance(2);
    EXPECT_EQ(releases, 1);
}

// Cancelling or destroying the hold drops a pending release.
TEST_F(HoverKeyHoldTest, CancelAndDestructionReleaseNothing) {
    hold->start();
    hold->cancel();
    EXPECT_FALSE(hold->isRunning());
    scheduler.advance(13);
    EXPECT_EQ(releases, 0);
    hold->start();
    hold.reset();
    scheduler.advance(13);
    EXPECT_EQ(releases, 0);
}

// Assigning hold destroys the first hold, which was never started. With a lifetime of 2, the
// release at 2 restarts the hold from inside its callback, so a second release comes at 4 and then
// the hold stops.
TEST_F(HoverKeyHoldTest, ReleaseMayStartTheHoldAgain) {
    hold = std::make_unique<HoverKeyHold>(
        scheduler,
        [this] {
            if (++releases == 1) {
                hold->start();
            }
        },
        2.0);
    hold->start();
    scheduler.advance(2);
    EXPECT_TRUE(hold->isRunning());
    scheduler.advance(2);
    EXPECT_EQ(releases, 2);
    EXPECT_FALSE(hold->isRunning());
}

} // namespace
