#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// The switchboard for debugging aids. None exist, so every switch reads as not set.
class DebugSwitch {
public:
    static constexpr bool isAvailable = false;

    static std::optional<QString> value(const QString& name) {
        Q_UNUSED(name);
        return std::nullopt;
    }
    static bool value(const QString& name, const QString& expected) {
        return value(name) == expected;
    }
    static bool isSet(const QString& name) { return value(name).has_value(); }
};

} // namespace quillmere
