/*
 * Reads attributes through an open handle: the descriptor calls come first and, when the handle
 * refuses them with EBADF as an O_PATH handle does, the call is retried on its /proc/self/fd
 * entry. Writes and group changes use the descriptor alone.
 */
#include "NotchCore/Support/LinuxFileTraitCalls.h"

#include <cerrno>
#include <cstdio>
#include <sys/xattr.h>
#include <unistd.h>

namespace quillmere {

namespace {

// "/proc/self/fd/<n>": the file a handle is open on, for the calls that want a path.
struct HandlePath {
    explicit HandlePath(int descriptor) {
        // The 14-character prefix plus any int with its sign needs at most 26 bytes.
        std::snprintf(text, sizeof text, "/proc/self/fd/%d", descriptor);
    }
    char text[32];
};

} // namespace

ssize_t LinuxFileTraitCalls::listAttributes(int descriptor, char* names, size_t size) {
    const ssize_t result = ::flistxattr(descriptor, names, size);
    if (result < 0 && errno == EBADF) {
        // `listxattr` follows the /proc entry to the file itself, not the link.
        return ::listxattr(HandlePath(descriptor).text, names, size);
    }
    return result;
}

ssize_t LinuxFileTraitCalls::readAttribute(int descriptor, const char* name, void* value,
                                           size_t size) {
    const ssize_t result = ::fgetxattr(descriptor, name, value, size);
    if (result < 0 && errno == EBADF) {
        return ::getxattr(HandlePath(descriptor).text, name, value, size);
    }
    return result;
}

int LinuxFileTraitCalls::writeAttribute(int descriptor, const char* name, const void* value,
                                        size_t size) {
    return ::fsetxattr(descriptor, name, value, size, 0);
}

int LinuxFileTraitCalls::changeGroup(int descriptor, gid_t group) {
    // An owner of -1 leaves the owner unchanged.
    return ::fchown(descriptor, uid_t(-1), group);
}

} // namespace quillmere
