#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// The system's focus mode.
struct FocusInfo {
    bool isActive = false;
    std::optional<QString> name; // the mode's display name
    QString symbol;              // the mode's system symbol name

    friend bool operator==(const FocusInfo&, const FocusInfo&) = default;
};

} // namespace quillmere
