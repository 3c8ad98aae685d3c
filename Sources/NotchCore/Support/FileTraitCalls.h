#pragma once

#include <sys/types.h>

namespace quillmere {

// The system calls through which a write reads the old file's extended attributes and gives the
// new file its group and attributes. Each answers as the call of the same name does: -1 with
// errno set on failure. Tests stand in for them to order a change of the file between two calls
// or to refuse one.
class FileTraitCalls {
public:
    virtual ~FileTraitCalls() = default;

    // flistxattr: the names, each ended by a NUL; with `size` 0 only their length.
    virtual ssize_t listAttributes(int descriptor, char* names, size_t size) = 0;
    // fgetxattr: the value; with `size` 0 only its length.
    virtual ssize_t readAttribute(int descriptor, const char* name, void* value, size_t size) = 0;
    // fsetxattr, creating or replacing.
    virtual int writeAttribute(int descriptor, const char* name, const void* value,
                               size_t size) = 0;
    // fchown of the group alone.
    virtual int changeGroup(int descriptor, gid_t group) = 0;
};

} // namespace quillmere
