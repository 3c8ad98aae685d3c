// Loaded into a program before it starts (LD_PRELOAD): every lock on a file fails with ENOLCK,
// flock and fcntl's record locks alike, and so does asking whether a record lock is held, as on
// a home mounted from a network file system without its lock service. Every other call is
// untouched.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

namespace {

bool isLock(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_GETLK ||
           command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

using Fcntl = int (*)(int, int, ...);

int forward(const char* name, int descriptor, int command, void* argument) {
    if (isLock(command)) {
        errno = ENOLCK;
        return -1;
    }
    // Every fcntl command takes at most one argument, an int or a pointer, passed alike.
    const auto next = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
    return next(descriptor, command, argument);
}

} // namespace

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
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
