/*
 * Each override goes straight to the kernel and reports failure as the system call does, -1 with
 * errno set.
 */
#pragma once

#include "NotchCore/Support/FileRenameCalls.h"

namespace quillmere {

// The system's own calls.
class LinuxFileRenameCalls : public FileRenameCalls {
public:
    int rename(int folder, const char* from, const char* to) override;
    int renameNoReplace(int folder, const char* from, const char* to) override;
    int exchange(int folder, const char* one, const char* other) override;
    int link(int folder, const char* from, const char* to) override;
};

} // namespace quillmere
