#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// The one table of the system tools we run as child processes, each our own stand-in shipped
// with the program: found where the program keeps its private libraries and helpers
// (lib/quillmere installed, bin/ in the build tree), never on the user's PATH.
class SystemTools {
public:
    enum class Tool { shortcuts, colorScheme };
    static constexpr std::array<Tool, 2> allTools = {Tool::shortcuts, Tool::colorScheme};

    // The tool's file name.
    static QString rawValue(Tool tool);
    // The tool's file when it exists and can be run; none otherwise.
    static std::optional<QString> path(Tool tool);
};

} // namespace quillmere
