#include "NotchCore/Support/FileAside.h"

#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/InPlaceWriteWatch.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/PathWalk.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

bool FileAside::exists(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

namespace {

FileAside::Stamp stampFrom(const struct stat& info) {
    FileAside::Stamp stamp;
    stamp.exists = true;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    stamp.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

FileAside::Contents only(FileAside::Found found) {
    FileAside::Contents contents;
    contents.found = found;
    return contents;
}

FileAside::Contents unopenable(int errorNumber) {
    FileAside::Contents contents;
    contents.found = FileAside::Found::unopenable;
    contents.errorNumber = errorNumber;
    return contents;
}

// What is at the followed name, not followed further, looked at in the folder the walk held:
// 0, or -1 with errno set (ENOENT when the walk ended before the name).
int lookAt(const FileAside::Followed& followed, struct stat& info) {
    if (!followed.folder || followed.name.isEmpty()) {
        if (!followed.folder) {
            errno = followed.missing.isEmpty() ? ENOTDIR : ENOENT;
            return -1;
        }
        return ::fstat(followed.folder.descriptor(), &info); // the names ended in a folder
    }
    return fstatat(followed.folder.descriptor(), followed.name.constData(), &info,
                   AT_SYMLINK_NOFOLLOW);
}

// A rename within the folder at `folder` that never replaces what is at `target`, by the names'
// bytes.
bool renameNative(int folder, const QByteArray& source, const QByteArray& target, QString* error) {
    int result =
        renameat2(folder, source.constData(), folder, target.constData(), RENAME_NOREPLACE);
    struct stat info {};
    if (result != 0 && errno == EINVAL) { // a file system without the flag
        const bool taken = fstatat(folder, target.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        result = taken ? -1 : ::renameat(folder, source.constData(), folder, target.constData());
        if (result != 0 &&
            (taken || fstatat(folder, target.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)) {
            errno = EEXIST;
        }
    }
    if (result != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}

} // namespace

FileAside::Followed FileAside::follow(const QString& path) {
    const QByteArray named = QFile::encodeName(path);
    const LinuxAccounts accounts;
    const PathWalk::Outcome way = PathWalk::walk(named, PathWalk::Last::file, false, accounts);
    Followed followed;
    followed.linked = way.lastLinked;
    followed.native = way.lastLinked && !way.resolved.isEmpty() ? way.resolved : named;
    followed.missing = way.missing;
    followed.missingLink = way.missingLink;
    followed.missingTarget = way.missingTarget;
    followed.folder = way.folder;
    followed.name = way.lastName;
    // A file where a folder should be holds no file of the user's: nothing is there to read,
    // and making the folder says what stands in its place.
    if (way.finding && way.finding.fault != FolderTrust::Fault::notFolder) {
        followed.finding = way.finding;
        followed.errorNumber = way.finding.errorNumber;
    } else if (way.lastExists && way.last.st_uid != geteuid()) {
        // Another user's file is not the user's to read as their notes, nor to replace.
        followed.finding.fault = FolderTrust::Fault::othersFile;
        followed.finding.at = way.resolved;
        followed.finding.errorNumber = EPERM;
        followed.finding.owner = way.last.st_uid;
        followed.errorNumber = EPERM;
    }
    followed.path = QFile::decodeName(followed.native);
    return followed;
}

std::optional<FileAside::Stamp> FileAside::stampOf(const QString& path) {
    const Followed followed = follow(path);
    if (followed.errorNumber != 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (lookAt(followed, info) == 0) {
        return stampFrom(info);
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return Stamp{};
    }
    return std::nullopt;
}

bool FileAside::isStill(const QString& path, const std::optional<Stamp>& seen) {
    const std::optional<Stamp> now = stampOf(path);
    return now && seen && *now == *seen;
}

FileAside::Contents FileAside::read(const QString& path, qint64 maximumSize) {
    const Followed followed = follow(path);
    if (followed.errorNumber != 0) {
        return unopenable(followed.errorNumber);
    }
    struct stat found {};
    if (lookAt(followed, found) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return only(Found::missing);
        }
        return unopenable(errno);
    }
    if (S_ISDIR(found.st_mode)) {
        // Someone's folder, perhaps with files in it: not ours to move, and nothing to read.
        return unopenable(EISDIR);
    }
    if (!S_ISREG(found.st_mode)) {
        return only(Found::unreadable);
    }
    return readAt(followed.folder.descriptor(), followed.name, maximumSize);
}

FileAside::Contents FileAside::readAt(int folder, const QByteArray& name, qint64 maximumSize) {
    // Checked again on what was opened, without waiting: a pipe put in the file's place after
    // the check must not block the read.
    const int fd =
        ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link put in its place (ELOOP) is not the file; anything else the system refused.
        if (errno == ENOENT) {
            return only(Found::missing);
        }
        return errno == ELOOP ? only(Found::unreadable) : unopenable(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return unopenable(error);
    }
    // A link or file changed between following it and opening what it led to.
    if (opened.st_uid != geteuid()) {
        ::close(fd);
        return unopenable(EPERM);
    }
    if (S_ISDIR(opened.st_mode)) {
        ::close(fd);
        return unopenable(EISDIR);
    }
    QFile file;
    if (!S_ISREG(opened.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return only(Found::unreadable);
    }
    // Bounded even when the file grows while it is read; sized by the file, not the bound. A
    // file over the bound is not damaged, only more than is read: it stays as it is.
    if (file.size() > maximumSize) {
        return unopenable(EFBIG);
    }
    QByteArray data;
    data.reserve(file.size() + 1);
    while (data.size() <= maximumSize) {
        errno = 0;
        const QByteArray chunk =
            file.read(std::min<qint64>(qint64(1) << 20, maximumSize + 1 - data.size()));
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                return unopenable(errno != 0 ? errno : EIO);
            }
            break;
        }
        data += chunk;
    }
    if (data.size() > maximumSize) {
        return unopenable(EFBIG);
    }
    Contents contents = only(Found::read);
    contents.data = data;
    contents.stamp = stampFrom(opened);
    return contents;
}

std::optional<FileAside::Stamp> FileAside::stampAt(int folder, const QByteArray& name) {
    struct stat info {};
    if (fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return stampFrom(info);
    }
    return errno == ENOENT ? std::optional<Stamp>(Stamp{}) : std::nullopt;
}

std::optional<FileAside::Stamp> FileAside::stampOfOpen(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return std::nullopt;
    }
    return stampFrom(info);
}

std::optional<FileAside::Stamp> FileAside::stampWhileHolding(int descriptor,
                                                             const struct timespec& modified,
                                                             const QByteArray& contents,
                                                             const InPlaceWriteWatch& watch) {
    const std::optional<Stamp> stamp = stampOfOpen(descriptor);
    if (!stamp || stamp->size != contents.size() ||
        stamp->modified != qint64(modified.tv_sec) * 1000000000 + modified.tv_nsec) {
        return std::nullopt;
    }
    // Asked after the stamp was taken: a write that the stamp may show is in the watch's queue by
    // now, so the stamp handed back never shows another program's version. What the watch cannot
    // tell is read back.
    switch (watch.look()) {
    case InPlaceWriteWatch::Seen::nothing:
        return stamp;
    case InPlaceWriteWatch::Seen::written:
        return std::nullopt;
    case InPlaceWriteWatch::Seen::unknown:
        break;
    }
    QByteArray now(contents.size(), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < now.size()) {
        const ssize_t got =
            ::pread(descriptor, now.data() + done, size_t(now.size() - done), off_t(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        done += got;
    }
    return now == contents ? stamp : std::nullopt;
}

bool FileAside::sameVersion(const Stamp& one, const Stamp& other) {
    return one.exists == other.exists && one.device == other.device && one.inode == other.inode &&
           one.size == other.size && one.modified == other.modified;
}

bool FileAside::rename(const QString& from, const QString& to, QString* error) {
    return renameNative(AT_FDCWD, QFile::encodeName(from), QFile::encodeName(to), error);
}

QString FileAside::freshPath(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return info.dir().filePath(
        QStringLiteral("%1-damaged-%2%3")
            .arg(info.completeBaseName(),
                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                 suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix));
}

std::optional<QString> FileAside::setAside(const QString& path, const Mover& mover,
                                           QString* error) {
    // A linked file is moved where it lies, so that the link keeps leading where the user keeps
    // the file; anything else a link leads to is no file of notes, and the link itself goes.
    const Followed followed = follow(path);
    struct stat info {};
    const bool linkedFile = followed.linked && followed.errorNumber == 0 &&
                            lookAt(followed, info) == 0 && S_ISREG(info.st_mode);
    const QByteArray from = linkedFile ? followed.native : QFile::encodeName(path);
    // The new name in the same folder, byte for byte: the folder's name need not be text.
    const QByteArray folder = FolderTrust::parentOf(FolderTrust::clean(from));
    const QByteArray name = from.mid(from.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray targetName =
        (dot >= 0 ? name.left(dot) : name) + "-damaged-" +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() +
        (dot >= 0 ? name.mid(dot) : QByteArray());
    const QByteArray target = (folder == "/" ? folder : folder + '/') + targetName;
    if (mover) {
        if (!mover(QFile::decodeName(from), QFile::decodeName(target), error)) {
            return std::nullopt;
        }
        // The file set aside is the only copy of what it holds: make its new name last.
        SafeFileWriter::syncFolder(QFile::decodeName(folder));
        return QFile::decodeName(target);
    }
    // Moved within the folder the walk judged, held: not wherever its name leads by now.
    HeldFolder held = linkedFile ? followed.folder : HeldFolder();
    if (!linkedFile) {
        const LinuxAccounts accounts;
        const PathWalk::Outcome way =
            PathWalk::walk(folder, PathWalk::Last::folder, false, accounts);
        if (way.finding || !way.folder) {
            const int cause = way.finding ? way.finding.errorNumber : ENOENT;
            *error = QString::fromLocal8Bit(strerror(cause));
            errno = cause;
            return std::nullopt;
        }
        held = way.folder;
    }
    if (!renameNative(held.descriptor(), name, targetName, error)) {
        return std::nullopt;
    }
    // The file set aside is the only copy of what it holds: make its new name last.
    SafeFileWriter::syncFolder(held);
    return QFile::decodeName(target);
}

std::optional<QString> FileAside::setKeptAside(const QString& path, const QByteArray& name,
                                               const Mover& mover, QString* error) {
    // Beside the file, in the folder the walk judged, under a damaged file's fresh name.
    const Followed followed = follow(path);
    const QByteArray folder = FolderTrust::parentOf(FolderTrust::clean(followed.native));
    const QString to = freshPath(followed.path);
    const QByteArray toName = QFile::encodeName(QFileInfo(to).fileName());
    if (mover) {
        if (!mover(QFile::decodeName((folder == "/" ? folder : folder + '/') + name), to, error)) {
            return std::nullopt;
        }
    } else if (!followed.folder) {
        *error = QString::fromLocal8Bit(
            strerror(followed.errorNumber != 0 ? followed.errorNumber : ENOENT));
        return std::nullopt;
    } else if (!renameNative(followed.folder.descriptor(), name, toName, error)) {
        return std::nullopt;
    }
    if (followed.folder) {
        SafeFileWriter::syncFolder(followed.folder);
    }
    return to;
}

} // namespace quillmere
