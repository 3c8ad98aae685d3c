#include "NotchCore/Support/OwnFile.h"

#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/OwnEntry.h"
#include "NotchCore/Support/PathWalk.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere {

OwnFile OwnFile::open(const QString& path, Writers writers) {
    const QByteArray named = FolderTrust::clean(QFile::encodeName(path));
    const QByteArray folder = FolderTrust::parentOf(named);
    const QByteArray name = named.mid(named.lastIndexOf('/') + 1);
    const LinuxAccounts accounts;
    const PathWalk::Outcome way = PathWalk::walk(folder, PathWalk::Last::folder, false, accounts);
    if (way.finding) {
        return refused(path, FolderTrust::describe(way.finding));
    }
    if (!way.folder || name.isEmpty()) {
        return refused(path, {});
    }
    return openIn(way.folder, name, path, writers);
}

OwnFile OwnFile::refused(const QString& path, const QString& cause) {
    OwnFile file;
    file.path_ = path;
    file.refusal_ = cause;
    return file;
}

OwnFile OwnFile::openIn(const HeldFolder& folder, const QByteArray& name, const QString& path,
                        Writers writers) {
    OwnFile file;
    file.path_ = path;
    if (!folder) {
        return file;
    }
    // No link followed, no wait on a pipe, no terminal taken: what is judged is what is open.
    int descriptor;
    do {
        descriptor = ::openat(folder.descriptor(), name.constData(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        struct stat there {};
        if (error == ENOENT || error == ENOTDIR) {
            return file;
        }
        if (::fstatat(folder.descriptor(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISLNK(there.st_mode) || there.st_uid != ::geteuid())) {
            file.refusal_ = OwnEntry::describe(there);
        } else {
            file.refusal_ = QString::fromLocal8Bit(std::strerror(error));
        }
        return file;
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0) {
        file.refusal_ = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return file;
    }
    // A file others could write was theirs to change meanwhile, and a descriptor one of them
    // opened then still writes it.
    const bool othersWrite = (opened.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
        (writers == Writers::userAlone && othersWrite)) {
        file.refusal_ = OwnEntry::describe(opened);
        ::close(descriptor);
        return file;
    }
    file.descriptor_ = std::shared_ptr<const int>(new int(descriptor), [](const int* held) {
        ::close(*held);
        delete held;
    });
    file.info_ = opened;
    return file;
}

std::optional<QByteArray> OwnFile::readAll(qint64 limit) const {
    if (!isOpen() || info_.st_size > limit) {
        return std::nullopt;
    }
    // Read to the end, whatever the size said: the file may have grown or shrunk since.
    QByteArray data;
    data.reserve(qsizetype(info_.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const qint64 wanted = std::min<qint64>(qint64(sizeof buffer), limit + 1 - data.size());
        const ssize_t got = ::pread(descriptor(), buffer, size_t(wanted), off_t(data.size()));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        data.append(buffer, qsizetype(got));
        if (data.size() > limit) {
            return std::nullopt;
        }
    }
    return data;
}

QByteArray OwnFile::descriptorPath() const {
    return isOpen() ? "/proc/self/fd/" + QByteArray::number(descriptor()) : QByteArray();
}

OwnFile OwnFileReader::open(const QString& path, OwnFile::Writers writers) {
    OwnFile file = OwnFile::open(path, writers);
    tell(file);
    return file;
}

OwnFile OwnFileReader::openIn(const HeldFolder& folder, const QByteArray& name, const QString& path,
                              OwnFile::Writers writers) {
    OwnFile file = OwnFile::openIn(folder, name, path, writers);
    tell(file);
    return file;
}

std::optional<QByteArray> OwnFileReader::read(const QString& path, qint64 limit) {
    return open(path).readAll(limit);
}

void OwnFileReader::tell(const OwnFile& file) {
    const std::lock_guard guard(lock_);
    if (file.refusal().isEmpty()) {
        told_.remove(file.path());
        return;
    }
    auto told = told_.find(file.path());
    if (told != told_.end() && *told == file.refusal()) {
        return;
    }
    told_.insert(file.path(), file.refusal());
    qCWarning(category_).noquote()
        << QStringLiteral("Файл не принят как свой: %1 — %2").arg(file.path(), file.refusal());
}

} // namespace quillmere
