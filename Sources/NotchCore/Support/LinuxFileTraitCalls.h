#pragma once

#include "NotchCore/Support/FileTraitCalls.h"

namespace quillmere {

// The system's own calls. A handle opened only to name the file (O_PATH) has no attribute calls
// of its own: its attributes are reached through the handle's entry in /proc/self/fd, which is
// the same file.
class LinuxFileTraitCalls : public FileTraitCalls {
public:
    ssize_t listAttributes(int descriptor, char* names, size_t size) override;
    ssize_t readAttribute(int descriptor, const char* name, void* value, size_t size) override;
    int writeAttribute(int descriptor, const char* name, const void* value, size_t size) override;
    int changeGroup(int descriptor, gid_t group) override;
};

} // namespace quillmere
