#pragma once

#include "NotchCore/Support/HeldFolder.h"
#include "NotchCore/Support/OwnEntry.h"

#include <QString>

#include <functional>

namespace quillmere {

// The lock the running instance holds on its data: an flock on `data.lock` in the application
// folder, which the kernel lets go of when its holder ends, however it ends. Only the user's own
// plain file in the application folder is the lock.
class InstanceDataLock {
public:
    // The calls the lock is taken with: the system's, or a test's stand-ins that fail as a
    // read-only file, a network file system or one without locks does. Each returns as its
    // system call does, -1 with errno set on failure.
    struct Calls {
        // openat(2) of the lock file in its folder with `flags`; a file it creates is 0600.
        OwnEntry::OpenCall open;
        // flock(2).
        std::function<int(int descriptor, int operation)> lock;

        static Calls system();
    };

    // How long a start waits for the data while another instance may be on its way out.
    static constexpr int waitMs = 2000;

    explicit InstanceDataLock(Calls calls);
    ~InstanceDataLock();
    InstanceDataLock(const InstanceDataLock&) = delete;
    InstanceDataLock& operator=(const InstanceDataLock&) = delete;

    // The file whose lock is held; the file itself stays.
    static QString path();

    // True: the data is held, or no lock can be had here at all (`unlocked()`). False: another
    // instance holds it.
    bool hold();
    // Lets go of the data.
    void release();

    bool held() const { return descriptor_ >= 0; }
    bool unlocked() const { return unlocked_; }
    const QString& unlockedCause() const { return unlockedCause_; }

private:
    int openLockFile(const HeldFolder& folder, int& writeError) const;

    Calls calls_;
    int descriptor_ = -1;
    bool unlocked_ = false;
    QString unlockedCause_;
};

} // namespace quillmere
