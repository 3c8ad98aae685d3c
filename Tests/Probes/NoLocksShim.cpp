// Loaded into the real program before it starts (LD_PRELOAD): the lock on the application
// folder's data.lock fails with ENOLCK, as on a home mounted from a network file system without
// locks. Every other lock (the runtime folder's) works as usual.
#include "OpenFilePath.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool isDataLock(int descriptor) {
    const std::string path = openFilePath(descriptor);
    const std::string name = "/data.lock";
    return path.size() >= name.size() &&
           path.compare(path.size() - name.size(), name.size(), name) == 0;
}

} // namespace

extern "C" int flock(int descriptor, int operation) {
    if (isDataLock(descriptor)) {
        errno = ENOLCK;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const Flock next = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    return next(descriptor, operation);
}
