#pragma once

#include <QString>

namespace quillmere {

// The names of the user's two shortcuts that switch the focus mode on and off.
struct FocusShortcutNames {
    QString on;
    QString off;

    // The names the notification settings fall back to and a factory reset restores.
    static FocusShortcutNames standard();

    // Both names are non-empty once surrounding spaces and tabs are removed.
    bool isComplete() const;

    friend bool operator==(const FocusShortcutNames&, const FocusShortcutNames&) = default;
};

} // namespace quillmere
