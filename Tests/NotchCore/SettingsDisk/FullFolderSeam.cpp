// While a FullFolder is filled without a tmpfs of its own, writes to files below it fail as on a
// full disk. Every other write is passed on unchanged.
#include "FullFolder.h"

#include <dlfcn.h>
#include <string>

namespace {

bool seamRefuses(int fd) {
    const char* folder = quillmere::test::fullFolderSeam.load();
    if (folder == nullptr) {
        return false;
    }
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return false;
    }
    const std::string path(target, std::size_t(length));
    const std::string prefix = std::string(folder) + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    if (size > 0 && seamRefuses(fd)) {
        errno = ENOSPC;
        return -1;
    }
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    return next(fd, data, size);
}
