// Loaded into the notification recorder (LD_PRELOAD) by tests that order one of its writes
// against what they do to the database's files. With QUILLMERE_HOLD_WRITES naming a folder, every
// write stops twice: after its commit, before the writer asks whether the database's path still
// names the file it wrote ("committed"), and after that question ("checked"). At each stop it
// makes a file of that name in the folder and goes on once the test has removed it. Every other
// call is untouched.
#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

bool committed = false;

void stop(const char* stage) {
    const char* folder = std::getenv("QUILLMERE_HOLD_WRITES");
    if (!folder || !*folder) {
        return;
    }
    const std::string marker = std::string(folder) + "/" + stage;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    const int made = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) {
        if (watch >= 0) {
            ::close(watch);
        }
        return;
    }
    ::close(made);
    if (watch < 0) {
        // No instance to be had (a busy machine's other programs hold them all): it looks.
        while (::access(marker.c_str(), F_OK) == 0) {
            ::usleep(2000);
        }
        return;
    }
    // Gone before the watch holds: nothing to wait for.
    if (::inotify_add_watch(watch, marker.c_str(), IN_DELETE_SELF) >= 0) {
        alignas(inotify_event) char event[sizeof(inotify_event) + 256];
        while (::read(watch, event, sizeof event) < 0 && errno == EINTR) {
        }
    }
    ::close(watch);
}

} // namespace

extern "C" int sqlite3_exec(sqlite3* db, const char* sql,
                            int (*callback)(void*, int, char**, char**), void* argument,
                            char** error) {
    using Exec = int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    static const Exec next = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "sqlite3_exec"));
    const int result = next(db, sql, callback, argument, error);
    if (result == SQLITE_OK && sql && std::strcmp(sql, "COMMIT") == 0) {
        committed = true;
    }
    return result;
}

extern "C" int sqlite3_file_control(sqlite3* db, const char* name, int operation, void* argument) {
    using FileControl = int (*)(sqlite3*, const char*, int, void*);
    static const FileControl next =
        reinterpret_cast<FileControl>(dlsym(RTLD_NEXT, "sqlite3_file_control"));
    const bool check = operation == SQLITE_FCNTL_HAS_MOVED && committed;
    if (check) {
        committed = false;
        stop("committed");
    }
    const int result = next(db, name, operation, argument);
    if (check) {
        stop("checked");
    }
    return result;
}
