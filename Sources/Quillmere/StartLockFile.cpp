/*
 * Opens the user's own lock file in the held folder, reports what was cleared from its name, and
 * takes a non-blocking exclusive flock that lasts until destruction.
 */
#include "Quillmere/StartLockFile.h"

#include "NotchCore/Support/OwnEntry.h"
#include "Quillmere/InstanceFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmere {

StartLockFile::StartLockFile(const HeldFolder& folder, const QByteArray& name) {
    QList<OwnEntry::Cleared> cleared;
    descriptor_ = OwnEntry::openFile(folder, name, O_RDWR, &cleared);
    InstanceFolder::sayCleared("блокировки запуска", cleared);
}

StartLockFile::~StartLockFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_); // releases the lock
    }
}

bool StartLockFile::tryLock() {
    if (descriptor_ < 0) {
        return false;
    }
    int result;
    // Retried only when a signal interrupts the call; a lock held by another start fails at once.
    do {
        result = ::flock(descriptor_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace quillmere
