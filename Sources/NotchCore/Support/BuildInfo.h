#pragma once

#include <QString>

namespace quillmere {

// Which build of the program this is, as the build system recorded it.
class BuildInfo {
public:
    BuildInfo() = delete;

    // "1.2.0"; empty when the build recorded none.
    static QString version();
    // The short hash of the commit the program was built from; empty outside a git checkout.
    static QString commit();
};

} // namespace quillmere
