#include "NotchCore/Support/SafeFileWriter.h"

#include "NotchCore/Support/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// The names QSaveFile gives its temporary files: the file's name, a dot and six letters.
// Compared by hand: this runs before the first frame, and compiling a pattern for it cost more
// than reading the folder.
bool isSaveFileTemporary(const QString& name, const QString& fileName) {
    constexpr qsizetype suffix = 6;
    if (name.size() != fileName.size() + 1 + suffix || !name.startsWith(fileName) ||
        name.at(fileName.size()) != QLatin1Char('.')) {
        return false;
    }
    for (qsizetype i = fileName.size() + 1; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            return false;
        }
    }
    return true;
}

QString errnoText(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(error)));
}

} // namespace

SafeFileWriter::Result SafeFileWriter::write(const QString& path, const QByteArray& contents,
                                             Folder place) {
    const QString folder = QFileInfo(path).absolutePath();
    const bool ready = place == Folder::keep && QFileInfo(folder).isDir();
    if (!ready && !AppFolders::ensurePrivateFolder(folder)) {
        const int error = errno;
        return {false, QStringLiteral("cannot prepare folder %1").arg(folder), error};
    }
    QSaveFile file(path);
    // QSaveFile keeps the errno of the call that failed; its error text may not name it.
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        return {false, file.errorString(), error};
    }
    // Restrict the temporary file before any content can be seen under the final name.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const int error = errno;
        file.cancelWriting();
        return {false, QStringLiteral("cannot set permissions"), error};
    }
    if (file.write(contents) != contents.size() || !file.flush()) {
        const int error = errno;
        const QString text = file.errorString();
        file.cancelWriting();
        return {false, text, error};
    }
    // QSaveFile's own sync ignores errors; the contents must be on disk before the rename makes
    // them the only copy.
    if (fsync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        return {false, errnoText("fsync", error), error};
    }
    if (!file.commit()) {
        const int error = errno;
        return {false, file.errorString(), error};
    }
    // The rename lives in the folder: until the folder is synced, a crash may undo it.
    return syncFolder(folder);
}

SafeFileWriter::Result SafeFileWriter::remove(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    if (unlink(native.constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        struct stat info {};
        if (lstat(native.constData(), &info) == 0) {
            return {false, errnoText("unlink", error), error};
        }
    }
    struct stat info {};
    if (lstat(native.constData(), &info) == 0) {
        return {false, QStringLiteral("file still present")};
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return {true, {}}; // no folder, no file, nothing to make last
    }
    return syncFolder(folder);
}

int SafeFileWriter::removeLeftovers(const QString& path) {
    const QFileInfo target(path);
    const QString fileName = target.fileName();
    const QDir folder(target.absolutePath());
    int removed = 0;
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (!isSaveFileTemporary(name, fileName)) {
            continue;
        }
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat info {};
        if (lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == geteuid() && unlink(native.constData()) == 0) {
            ++removed;
        }
    }
    return removed;
}

SafeFileWriter::Result SafeFileWriter::syncFolder(const QString& folder) {
    const int fd = open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return {false, errnoText("open folder", error), error};
    }
    const int result = fsync(fd);
    const int error = errno;
    close(fd);
    if (result != 0 && error != EINVAL && error != EROFS) {
        return {false, errnoText("fsync folder", error), error};
    }
    return {true, {}};
}

} // namespace quillmere
