/*
 * Forwards each call to the Linux *at call, with both names relative to the same open folder.
 */
#include "NotchCore/Support/LinuxFileRenameCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

int LinuxFileRenameCalls::rename(int folder, const char* from, const char* to) {
    return ::renameat(folder, from, folder, to);
}

int LinuxFileRenameCalls::renameNoReplace(int folder, const char* from, const char* to) {
    // Fails with EEXIST rather than overwrite `to`.
    return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
}

int LinuxFileRenameCalls::exchange(int folder, const char* one, const char* other) {
    // Swaps both entries atomically; both must exist.
    return ::renameat2(folder, one, folder, other, RENAME_EXCHANGE);
}

int LinuxFileRenameCalls::link(int folder, const char* from, const char* to) {
    // Flags 0: a link at `from` is itself linked, not followed.
    return ::linkat(folder, from, folder, to, 0);
}

} // namespace quillmere
