#pragma once

#include <QString>

namespace quillmere {

// Whether a process (this one too) holds a file open for writing: an editor saving in place,
// `cp` or a shell's redirection keeps it open from the emptying to the last byte, so while one
// does, what the file holds is not yet that program's version. Read from /proc, of the processes
// whose descriptors the user may look at, by the names they lead to (no file is opened or
// examined by the look); where /proc cannot tell, none.
class OpenWriters {
public:
    static bool anyHolds(const QString& path);

    OpenWriters() = delete;
};

} // namespace quillmere
