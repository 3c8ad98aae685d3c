#include "NotchCore/Support/FileAside.h"

#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

bool FileAside::exists(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0;
}

FileAside::Contents FileAside::read(const QString& path, qint64 maximumSize) {
    struct stat found {};
    const QByteArray name = QFile::encodeName(path);
    if (lstat(name.constData(), &found) != 0) {
        return {errno == ENOENT || errno == ENOTDIR ? Found::missing : Found::unreadable, {}};
    }
    if (!S_ISREG(found.st_mode)) {
        return {Found::unreadable, {}};
    }
    // Checked again on what was opened, without waiting: a pipe put in the file's place after
    // the check must not block the read.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {Found::unreadable, {}};
    }
    struct stat opened {};
    QFile file;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {Found::unreadable, {}};
    }
    // Bounded even when the file grows while it is read; sized by the file, not the bound.
    if (file.size() > maximumSize) {
        return {Found::unreadable, {}};
    }
    QByteArray data;
    data.reserve(file.size() + 1);
    while (data.size() <= maximumSize) {
        const QByteArray chunk =
            file.read(std::min<qint64>(qint64(1) << 20, maximumSize + 1 - data.size()));
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                return {Found::unreadable, {}};
            }
            break;
        }
        data += chunk;
    }
    if (data.size() > maximumSize) {
        return {Found::unreadable, {}};
    }
    return {Found::read, data};
}

bool FileAside::rename(const QString& from, const QString& to, QString* error) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int result =
        renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) { // a file system without the flag
        result = exists(to) ? -1 : ::rename(source.constData(), target.constData());
        if (result != 0 && exists(to)) {
            errno = EEXIST;
        }
    }
    if (result != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    return true;
}

QString FileAside::freshPath(const QString& path) {
    const QFileInfo info(path);
    return info.dir().filePath(
        QStringLiteral("%1-damaged-%2.json")
            .arg(info.completeBaseName(),
                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
}

std::optional<QString> FileAside::setAside(const QString& path, const Mover& mover,
                                           QString* error) {
    const QString target = freshPath(path);
    const bool moved = mover ? mover(path, target, error) : rename(path, target, error);
    if (!moved) {
        return std::nullopt;
    }
    // The file set aside is the only copy of what it holds: make its new name last.
    SafeFileWriter::syncFolder(QFileInfo(path).absolutePath());
    return target;
}

} // namespace quillmere
