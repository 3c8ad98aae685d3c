#include "RecorderLock.h"

#include "NotchCore/Notifications/NotificationDatabaseWriter.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::recorder {

namespace {

// Why a folder of the user's refuses a new file until she changes it or room is made: its write
// right taken away, made immutable, on a read-only or full disk.
bool takesNoFile(int errorNumber) {
    switch (errorNumber) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
        return true;
    default:
        return false;
    }
}

} // namespace

RecorderLock::RecorderLock(QString folder, const QByteArray& busId)
    : folder_(std::move(folder)),
      name_("recorder-" +
            QCryptographicHash::hash(busId, QCryptographicHash::Sha256).toHex().left(32) +
            ".lock") {}

RecorderLock::~RecorderLock() {
    if (file_ >= 0) {
        ::close(file_);
    }
}

QList<DatabaseFiles::Untrusted> RecorderLock::takeCleared() {
    return std::exchange(cleared_, {});
}

RecorderLock::Outcome RecorderLock::take(int* errorNumber) {
    int file = -1;
    const Outcome outcome = lock(&file, errorNumber);
    if (outcome == Outcome::held) {
        if (file_ >= 0) {
            ::close(file_);
        }
        file_ = file;
    }
    return outcome;
}

RecorderLock::Outcome RecorderLock::keep(int* errorNumber) {
    // The file locked still has the name: whatever leads to it, no other lock can be taken there.
    const QByteArray path = QFile::encodeName(folder_) + '/' + name_;
    struct stat held {};
    struct stat named {};
    if (file_ >= 0 && ::fstat(file_, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        return Outcome::held;
    }
    errno = 0;
    if (!NotificationDatabaseWriter::ensureFolder(folder_)) {
        *errorNumber = errno != 0 ? errno : EIO;
        return Outcome::failed;
    }
    return take(errorNumber);
}

RecorderLock::Outcome RecorderLock::lock(int* file, int* errorNumber) {
    const DatabaseFiles::Folder folder = DatabaseFiles::hold(folder_);
    if (!folder.held || folder.open) {
        // Made private just before: another user's, or taken over since.
        *errorNumber = folder.finding.errorNumber != 0 ? folder.finding.errorNumber : EPERM;
        return Outcome::failed;
    }
    std::optional<DatabaseFiles::Untrusted> cleared;
    errno = 0;
    if (!DatabaseFiles::clearName(folder.held, name_, &cleared)) {
        *errorNumber = errno != 0 ? errno : EIO;
        return Outcome::failed;
    }
    if (cleared) {
        cleared_ << *cleared;
    }
    // Nobody else adds names to the folder now: what this opens is the file judged or made.
    const int opened = ::openat(folder.held.descriptor(), name_.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (opened < 0) {
        *errorNumber = errno;
        // Only where there is no lock file: one that is there but cannot be opened may be
        // another recorder's to hold.
        struct stat named {};
        const bool missing = ::fstatat(folder.held.descriptor(), name_.constData(), &named,
                                       AT_SYMLINK_NOFOLLOW) != 0 &&
                             errno == ENOENT;
        return missing && takesNoFile(*errorNumber) ? Outcome::refused : Outcome::failed;
    }
    // Judged again on what was opened.
    struct stat info {};
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(opened);
        *errorNumber = EPERM;
        return Outcome::failed;
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(opened);
        if (error == EWOULDBLOCK) {
            return Outcome::busy;
        }
        *errorNumber = error;
        return Outcome::unlocked;
    }
    *file = opened;
    return Outcome::held;
}

} // namespace quillmere::recorder
