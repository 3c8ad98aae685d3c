// Loaded into a program before it starts (LD_PRELOAD): every flock fails with ENOLCK, as on a
// home mounted from a network file system without its lock service. Other calls are untouched.
#include <cerrno>
#include <sys/file.h>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
