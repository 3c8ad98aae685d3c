#pragma once

#include <QString>

#include <array>

namespace quillmere {

class DefaultsStore;

// The standby screen's three settings. Equal when all three fields are equal (the delay as a
// number).
struct StandbyPreferences {
    double delay;     // seconds of no input before the standby screen shows
    bool isEnabled;   // the standby screen shows by itself at all
    bool showsOnLock; // it also covers the locked screen

    // The delays the settings offer, in seconds.
    static constexpr std::array<double, 5> allowedDelays{60, 180, 300, 600, 1800};

    // A copy whose delay is the nearest allowed one (on a tie the smaller).
    StandbyPreferences clamped() const;

    friend bool operator==(const StandbyPreferences&, const StandbyPreferences&) = default;
};

// The standby settings in the user defaults.
class StandbySettings {
public:
    struct Keys {
        static inline const QString enabled = QStringLiteral("standby.enabled");
        static inline const QString delay = QStringLiteral("standby.delay");
        static inline const QString lockScreen = QStringLiteral("standby.lockScreen");
    };

    // The stored settings, the delay snapped to an allowed one; never writes, so a snapped delay
    // stays stored as it was.
    static StandbyPreferences load(const DefaultsStore& defaults);
    // Writes the three keys, the delay as given.
    static void save(const StandbyPreferences& preferences, DefaultsStore& defaults);
};

} // namespace quillmere
