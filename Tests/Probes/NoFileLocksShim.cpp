// Loaded into a program before it starts (LD_PRELOAD): every lock on a file fails with ENOLCK,
// flock and fcntl's record locks alike, and so does asking whether a record lock is held, as on
// a home mounted from a network file system without its lock service. Every other call is
// untouched. With QUILLMERE_LOCKLESS_FOLDER set, only the files below that folder go without
// locks (the home), while the others (the runtime folder's) keep theirs.
#include "OpenFilePath.h"

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Whether the file open as `descriptor` lies where locks fail.
bool lockless(int descriptor) {
    const char* folder = std::getenv("QUILLMERE_LOCKLESS_FOLDER");
    if (!folder || !*folder) {
        return true;
    }
    const std::string path = openFilePath(descriptor);
    if (path.empty()) {
        return false;
    }
    const std::string below = std::string(folder) + "/";
    return path.compare(0, below.size(), below) == 0;
}

bool isLock(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_GETLK ||
           command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

using Fcntl = int (*)(int, int, ...);

int forward(const char* name, int descriptor, int command, void* argument) {
    if (isLock(command) && lockless(descriptor)) {
        errno = ENOLCK;
        return -1;
    }
    // Every fcntl command takes at most one argument, an int or a pointer, passed alike.
    const auto next = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
    return next(descriptor, command, argument);
}

} // namespace

extern "C" int flock(int descriptor, int operation) {
    if (lockless(descriptor)) {
        errno = ENOLCK;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const Flock next = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    return next(descriptor, operation);
}

extern "C" int fcntl(int descriptor, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forward("fcntl", descriptor, command, argument);
}

extern "C" int fcntl64(int descriptor, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forward("fcntl64", descriptor, command, argument);
}
