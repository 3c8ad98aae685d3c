#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// The internal battery.
struct PowerInfo {
    int percent = 0; // 0...100
    bool isCharging = false;
    bool isPluggedIn = false;
    std::optional<double> timeToFull;  // seconds; absent while the system has no estimate
    std::optional<double> timeToEmpty; // seconds; absent while the system has no estimate

    // 20 % and below on battery.
    bool isLow() const { return !isPluggedIn && percent < 21; }
    QString symbol() const;

    friend bool operator==(const PowerInfo&, const PowerInfo&) = default;
};

} // namespace quillmere
