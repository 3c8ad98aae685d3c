/*
 * Reads and writes the three standby settings through the defaults store, snapping a loaded delay
 * to one of the offered values while saving writes the values exactly as given.
 */
#include "NotchCore/Standby/StandbyPreferences.h"

#include "NotchCore/Settings/AllowedValues.h"
#include "NotchCore/Support/DefaultsStore.h"

namespace quillmere {

StandbyPreferences StandbyPreferences::clamped() const {
    StandbyPreferences out = *this;
    out.delay = nearestAllowed(delay, allowedDelays);
    return out;
}

StandbyPreferences StandbySettings::load(const DefaultsStore& defaults) {
    // Used for any missing key: a 180-second delay, enabled, not over the lock screen. 180 is
    // already an allowed delay, so clamping leaves it unchanged.
    StandbyPreferences out{180, true, false};
    if (defaults.contains(Keys::enabled)) {
        // A stored value that is not a boolean falls back to enabled, the same as a missing one.
        out.isEnabled = defaults.boolValue(Keys::enabled).value_or(true);
    }
    if (defaults.contains(Keys::delay)) {
        // Something stored that is not a number counts as 0, the shortest delay once snapped.
        out.delay = defaults.doubleValue(Keys::delay).value_or(0);
    }
    // Read without a presence check, since a missing key and an unreadable value both give false
    // here anyway.
    out.showsOnLock = defaults.boolValue(Keys::lockScreen).value_or(false);
    return out.clamped();
}

void StandbySettings::save(const StandbyPreferences& preferences, DefaultsStore& defaults) {
    defaults.setValue(Keys::enabled, preferences.isEnabled);
    defaults.setValue(Keys::delay, preferences.delay);
    defaults.setValue(Keys::lockScreen, preferences.showsOnLock);
}

} // namespace quillmere
