#include "NotchCore/Support/OwnEntry.h"

#include "NotchCore/Support/LinuxAccounts.h"

#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

namespace {

// A few rounds: the user's own start may make the name anew between a look and a clear, and
// nobody else can add one to a private folder.
constexpr int ownEntryTries = 4;

bool isOwnEntry(const struct stat& info, OwnEntry::Kind kind) {
    if (info.st_uid != ::geteuid()) {
        return false;
    }
    switch (kind) {
    case OwnEntry::Kind::file:
        return S_ISREG(info.st_mode) && info.st_nlink == 1 &&
               (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    case OwnEntry::Kind::socket:
        return S_ISSOCK(info.st_mode);
    }
    return false;
}

} // namespace

OwnEntry::OwnEntry(int handle, const struct stat& info)
    : handle_(new int(handle),
              [](const int* held) {
                  ::close(*held);
                  delete held;
              }),
      info_(info) {}

std::optional<OwnEntry> OwnEntry::look(const HeldFolder& folder, const QByteArray& name) {
    // Follows no link, opens no pipe or device, and its closing lets go of no lock on the file.
    const int handle =
        ::openat(folder.descriptor(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(handle, &info) != 0) {
        const int error = errno;
        ::close(handle);
        errno = error;
        return std::nullopt;
    }
    return OwnEntry(handle, info);
}

bool OwnEntry::isOwn(Kind kind) const {
    return isOwnEntry(info_, kind);
}

bool OwnEntry::clear(const HeldFolder& folder, const QByteArray& name,
                     QByteArray* asideName) const {
    struct stat now {};
    if (::fstatat(folder.descriptor(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != info_.st_dev || now.st_ino != info_.st_ino) {
        return true;
    }
    if (!S_ISDIR(now.st_mode)) {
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
                       QList<Cleared>* cleared, const OpenCall& open) {
    // Never through a link, never blocking on a pipe, never taking a terminal.
    const int flags = access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int error = 0;
    for (int attempt = 0; attempt < ownEntryTries; ++attempt) {
        int descriptor;
        do {
            descriptor = open ? open(folder.descriptor(), name.constData(), flags)
                              : ::openat(folder.descriptor(), name.constData(), flags, 0600);
        } while (descriptor < 0 && errno == EINTR);
        std::optional<OwnEntry> there;
        if (descriptor >= 0) {
            struct stat info {};
            if (::fstat(descriptor, &info) != 0) {
                error = errno;
                ::close(descriptor);
                errno = error;
                return -1;
            }
            if (isOwnEntry(info, Kind::file)) {
                return descriptor;
            }
            // Held until it is cleared, so that its number names no other file meanwhile.
            there = OwnEntry(descriptor, info);
        } else {
            // A link (ELOOP), a folder (EISDIR), a socket (ENXIO), a file another user keeps to
            // themselves (EACCES): looked at as it is.
            error = errno;
            there = look(folder, name);
            if (!there || there->isOwn(Kind::file)) {
                errno = error;
                return -1;
            }
        }
        QByteArray aside;
        if (!there->clear(folder, name, &aside)) {
            return -1;
        }
        if (cleared) {
            cleared->append({there->describe(), aside});
        }
    }
    errno = error != 0 ? error : EEXIST;
    return -1;
}

QString OwnEntry::describe() const {
    return describe(info_);
}

QString OwnEntry::describe(const struct stat& info) {
    QString what;
    if (S_ISLNK(info.st_mode)) {
        what = QStringLiteral("ссылка");
    } else if (S_ISDIR(info.st_mode)) {
        what = QStringLiteral("папка");
    } else if (S_ISSOCK(info.st_mode)) {
        what = QStringLiteral("сокет");
    } else if (S_ISFIFO(info.st_mode)) {
        what = QStringLiteral("канал");
    } else if (S_ISREG(info.st_mode)) {
        what = QStringLiteral("файл");
    } else {
        what = QStringLiteral("не обычный файл");
    }
    if (info.st_uid != ::geteuid()) {
        return QStringLiteral("%1 пользователя %2").arg(what, LinuxAccounts().nameOf(info.st_uid));
    }
    if (S_ISREG(info.st_mode) && info.st_nlink != 1) {
        return QStringLiteral("%1 с другим именем в другом месте").arg(what);
    }
    // A link's own mode says nothing: it cannot be written through.
    if (!S_ISLNK(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("%1 (менять могли и другие)").arg(what);
    }
    return what;
}

} // namespace quillmere
