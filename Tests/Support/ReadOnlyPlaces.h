#pragma once

#include "NotchCore/Support/FileProblem.h"

#include <sys/types.h>

namespace quillmere::test {

// The two ways a write is refused for want of permission, with what a cause must blame: a
// read-only file in a folder the user may write to, and a writable file in a read-only folder.
struct ReadOnlyPlace {
    const char* name;
    mode_t file;
    mode_t folder;
    FileProblem::Subject subject;
    const char* cause;
};

inline constexpr ReadOnlyPlace readOnlyPlaces[] = {
    {"a read-only file", 0400, 0700, FileProblem::Subject::file, "нет прав на запись в файл"},
    {"a read-only folder", 0600, 0500, FileProblem::Subject::folder, "нет прав на запись в папку"},
};

} // namespace quillmere::test
