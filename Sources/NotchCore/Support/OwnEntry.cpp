#include "NotchCore/Support/OwnEntry.h"

#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

bool sameEntry(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A few rounds: the user's own start may make the name anew between a look and a clear, and
// nobody else can add one to a private folder.
constexpr int ownEntryTries = 4;

} // namespace

std::optional<struct stat> OwnEntry::look(const HeldFolder& folder, const QByteArray& name) {
    struct stat info {};
    if (::fstatat(folder.descriptor(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return info;
}

bool OwnEntry::isOwn(const struct stat& info, Kind kind) {
    if (info.st_uid != ::geteuid()) {
        return false;
    }
    switch (kind) {
    case Kind::file:
        return S_ISREG(info.st_mode) && info.st_nlink == 1 &&
               (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    case Kind::socket:
        return S_ISSOCK(info.st_mode);
    }
    return false;
}

bool OwnEntry::clear(const HeldFolder& folder, const QByteArray& name, const struct stat& seen,
                     QByteArray* asideName) {
    const std::optional<struct stat> now = look(folder, name);
    if (!now || !sameEntry(*now, seen)) {
        return true;
    }
    if (!S_ISDIR(now->st_mode)) {
        return ::unlinkat(folder.descriptor(), name.constData(), 0) == 0 || errno == ENOENT;
    }
    const QByteArray aside =
        name + "-aside-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    if (::renameat2(folder.descriptor(), name.constData(), folder.descriptor(), aside.constData(),
                    RENAME_NOREPLACE) != 0) {
        return false;
    }
    if (asideName) {
        *asideName = aside;
    }
    return true;
}

int OwnEntry::openFile(const HeldFolder& folder, const QByteArray& name, int access,
                       QList<struct stat>* cleared) {
    // Never through a link, never blocking on a pipe, never taking a terminal.
    const int flags = access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int error = 0;
    for (int attempt = 0; attempt < ownEntryTries; ++attempt) {
        int descriptor;
        do {
            descriptor = ::openat(folder.descriptor(), name.constData(), flags, 0600);
        } while (descriptor < 0 && errno == EINTR);
        struct stat there {};
        if (descriptor >= 0) {
            if (::fstat(descriptor, &there) != 0) {
                error = errno;
                ::close(descriptor);
                errno = error;
                return -1;
            }
            if (isOwn(there, Kind::file)) {
                return descriptor;
            }
            ::close(descriptor);
        } else {
            // A link (ELOOP), a folder (EISDIR), a socket (ENXIO), a file another user keeps to
            // themselves (EACCES): looked at as it is.
            error = errno;
            const std::optional<struct stat> seen = look(folder, name);
            if (!seen || isOwn(*seen, Kind::file)) {
                errno = error;
                return -1;
            }
            there = *seen;
        }
        if (!clear(folder, name, there)) {
            return -1;
        }
        if (cleared) {
            cleared->append(there);
        }
    }
    errno = error != 0 ? error : EEXIST;
    return -1;
}

QString OwnEntry::describe(const struct stat& info) {
    QString what;
    if (S_ISLNK(info.st_mode)) {
        what = QStringLiteral("ссылка");
    } else if (S_ISDIR(info.st_mode)) {
        what = QStringLiteral("папка");
    } else if (S_ISSOCK(info.st_mode)) {
        what = QStringLiteral("сокет");
    } else if (S_ISREG(info.st_mode)) {
        what = QStringLiteral("файл");
    } else {
        what = QStringLiteral("не обычный файл");
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("%1 пользователя %2").arg(what).arg(qulonglong(info.st_uid));
    }
    if (S_ISREG(info.st_mode) && info.st_nlink != 1) {
        return QStringLiteral("%1 с другим именем в другом месте").arg(what);
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("%1, который могли менять другие").arg(what);
    }
    return what;
}

} // namespace quillmere
