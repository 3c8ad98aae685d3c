#pragma once

// Another user's process holding a descriptor to a file, and the file locked through it (flock),
// as one that opened it while its folder was open to her and kept it open since. The file is
// opened (made where missing) by the test and given to that user, and the child becomes that user
// before it locks (only root can stand in for another user); the test keeps no descriptor of its
// own, so the lock is hers alone, held until she ends. A folder is opened as it is and stays its
// owner's: she opened it while it was open to her.
#include <QByteArray>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::test {

class ForeignLockHolder {
public:
    ForeignLockHolder(const QByteArray& path, uid_t user) {
        struct stat named {};
        const bool folder = ::lstat(path.constData(), &named) == 0 && S_ISDIR(named.st_mode);
        const int file =
            folder ? ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                   : ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        int ready[2];
        if (file < 0 || (!folder && ::fchown(file, user, gid_t(user)) != 0) ||
            ::pipe2(ready, O_CLOEXEC) != 0) {
            if (file >= 0) {
                ::close(file);
            }
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            // Nothing but system calls from here on.
            ::close(ready[0]);
            const bool held = ::setgroups(0, nullptr) == 0 &&
                              ::setresgid(gid_t(user), gid_t(user), gid_t(user)) == 0 &&
                              ::setresuid(user, user, user) == 0 && ::flock(file, LOCK_EX) == 0;
            const char told = held ? 'y' : 'n';
            (void)!::write(ready[1], &told, 1);
            ::close(ready[1]);
            for (;;) {
                ::pause();
            }
        }
        ::close(file);
        ::close(ready[1]);
        char told = 0;
        holding_ = child_ > 0 && ::read(ready[0], &told, 1) == 1 && told == 'y';
        ::close(ready[0]);
    }
    ~ForeignLockHolder() { letGo(); }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;

    bool isHolding() const { return holding_; }
    // Ends her process, and her lock with it.
    void letGo() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
            child_ = -1;
        }
    }

private:
    pid_t child_ = -1;
    bool holding_ = false;
};

} // namespace quillmere::test
