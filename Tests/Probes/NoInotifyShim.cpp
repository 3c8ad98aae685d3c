// Loaded into a program before it starts (LD_PRELOAD): inotify gives no instance, as on a desktop
// whose user's other programs hold every one the system allows (fs.inotify.max_user_instances).
// Every other call is untouched.
#include <cerrno>

extern "C" int inotify_init() {
    errno = EMFILE;
    return -1;
}

extern "C" int inotify_init1(int) {
    errno = EMFILE;
    return -1;
}
