#pragma once

#include "NotchCore/Input/NavigationAction.h"

#include <QChar>

#include <optional>

namespace quillmere {

// The meaning of a key for the open panel: a character to offer the calculator first, and what
// the key does when the calculator does not take it (or there is no character).
struct KeyOutcome {
    std::optional<QChar> calculator;
    NavigationAction fallback;

    friend bool operator==(const KeyOutcome&, const KeyOutcome&) = default;
};

} // namespace quillmere
