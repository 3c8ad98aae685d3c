#pragma once

#include <QString>

#include <cstdint>

#include <sys/types.h>

namespace quillmere {

// What a poll compares between its turns: the file at a path (where a link leads) as the system
// describes it, without reading it or judging the way to it. A write through a new name and a
// rename give a new inode, any other change a new change time.
struct PathStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::int64_t changed = 0;
    friend bool operator==(const PathStamp&, const PathStamp&) = default;

    // What is at `path` now; one that does not exist when the system cannot describe it.
    static PathStamp of(const QString& path);
};

} // namespace quillmere
