#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// The display name of an installed application: the Name of its desktop entry "<id>.desktop"
// (or the lower-case form) in the XDG application folders, in the interface language.
// Identifiers come from other programs, so only plain ones are looked up.
class DesktopEntryNames {
public:
    static std::optional<QString> name(const QString& bundleID);
    // The entry's path, when there is one.
    static std::optional<QString> entryPath(const QString& bundleID);
    // Letters, digits, '.', '_' and '-', not starting with a dot, at most 255 characters.
    static bool isPlainIdentifier(const QString& bundleID);
};

} // namespace quillmere
