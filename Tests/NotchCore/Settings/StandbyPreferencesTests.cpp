/*
 * Checks that clamped() snaps a standby delay to an allowed step, and that StandbySettings applies
 * the snap on load but saves the raw value, so a saved 90 reads back as 60.
 */
#include "NotchCore/Standby/StandbyPreferences.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "QtPrinters.h"
#include "RecordingDefaultsStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;
using quillmere::test::RecordingDefaultsStore;

// Allowed delays here are 60, 180, 300, 600 and 1800. A value between two goes to the closer one,
// an exact midpoint such as 120, 240, 450 or 1200 goes to the smaller, and anything outside pins
// to an end; the other two fields pass through.
TEST(StandbyPreferences, DelaysSnapToTheNearestAllowedOne) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double delay;
        double expected;
    } cases[] = {
        {120, 60},
        {240, 180},
        {450, 300},
        {1200, 600}, // ties keep the smaller
        {7200, 1800},
        {0, 60},
        {-5, 60},
        {181, 180},
        {60, 60},
        {1800, 1800},
        {1e308, 1800},
        // Infinities and NaN go where the setting means them, not where a failed comparison
        // would leave them.
        {inf, 1800},
        {-inf, 60},
        {std::nan(""), 60},
    };
    for (const auto& c : cases) {
        const StandbyPreferences snapped = StandbyPreferences{c.delay, false, true}.clamped();
        EXPECT_EQ(snapped.delay, c.expected) << c.delay;
        EXPECT_FALSE(snapped.isEnabled);
        EXPECT_TRUE(snapped.showsOnLock);
    }
}

// Missing keys give the defaults and unreadable flags fall back to them; delay text that parses as
// a number is used, while non-numeric text snaps to 60 like NaN. The raw stored delay is left as
// seeded.
TEST(StandbySettings, LoadsWithDefaultsAndNeverWrites) {
    const struct {
        const char* name;
        QVariant enabled;
        QVariant delay;
        QVariant lock;
        StandbyPreferences expected;
    } cases[] = {
        {"empty", {}, {}, {}, {180, true, false}},
        {"disabled", false, {}, {}, {180, false, false}},
        {"unreadable flag", QStringLiteral("perhaps"), {}, {}, {180, true, false}},
        {"delay 450", {}, 450, {}, {300, true, false}},
        {"delay as text", {}, QStringLiteral("600"), {}, {600, true, false}},
        {"delay not a number", {}, QStringLiteral("soon"), {}, {60, true, false}},
        {"delay inf", {}, QStringLiteral("inf"), {}, {1800, true, false}},
        {"delay nan", {}, QStringLiteral("nan"), {}, {60, true, false}},
        {"lock", {}, {}, true, {180, true, true}},
    };
    for (const auto& c : cases) {
        RecordingDefaultsStore store;
        if (c.enabled.isValid()) {
            store.seed(StandbySettings::Keys::enabled, c.enabled);
        }
        if (c.delay.isValid()) {
            store.seed(StandbySettings::Keys::delay, c.delay);
        }
        if (c.lock.isValid()) {
            store.seed(StandbySettings::Keys::lockScreen, c.lock);
        }
        EXPECT_EQ(StandbySettings::load(store), c.expected) << c.name;
        EXPECT_TRUE(store.log.isEmpty()) << c.name;
        if (c.delay.isValid()) {
            EXPECT_EQ(store.value(StandbySettings::Keys::delay), c.delay) << c.name;
        }
    }
}

// The three keys are written in enabled, delay, lockScreen order, and the 90 is stored unsnapped.
TEST(StandbySettings, SavesTheDelayAsGiven) {
    RecordingDefaultsStore store;
    StandbySettings::save({90, false, true}, store);
    EXPECT_EQ(store.log,
              (QStringList{"set standby.enabled", "set standby.delay", "set standby.lockScreen"}));
    EXPECT_EQ(store.doubleValue(StandbySettings::Keys::delay), 90.0);
    EXPECT_EQ(store.boolValue(StandbySettings::Keys::enabled), false);
    EXPECT_EQ(store.boolValue(StandbySettings::Keys::lockScreen), true);
    EXPECT_EQ(StandbySettings::load(store), (StandbyPreferences{60, false, true}));
}
