#include "NotchCore/Support/SafeFileWriter.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/KeptFileTraits.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/LinuxFileTraitCalls.h"
#include "NotchCore/Support/OwnFolders.h"
#include "NotchCore/Support/PathWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// The program's own temporary files: "." + the file's name + this marker + six random letters or
// digits. No user names a copy that way, so the start may remove them without asking.
constexpr QLatin1String temporaryMarker(".quillmere-");
constexpr qsizetype temporaryRandom = 6;

// Compared by hand, byte for byte (a name need not be text): this runs before the first frame,
// and compiling a pattern for it cost more than reading the folder.
bool isOwnTemporary(const QByteArray& name, const QByteArray& fileName) {
    const QByteArray marker(temporaryMarker.data(), temporaryMarker.size());
    const qsizetype head = 1 + fileName.size() + marker.size();
    if (name.size() != head + temporaryRandom || !name.startsWith('.') ||
        name.mid(1, fileName.size()) != fileName ||
        name.mid(1 + fileName.size(), marker.size()) != marker) {
        return false;
    }
    for (qsizetype i = head; i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

QString errnoText(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), FileProblem::systemText(error));
}

SafeFileWriter::Result writeFailure(const char* what, int error) {
    return {false, errnoText(what, error), error};
}

// A failure the file itself caused (read-only, someone else's), not its folder.
SafeFileWriter::Result fileFailure(const char* what, int error) {
    return {false, errnoText(what, error), error, FileProblem::Subject::file};
}

// The way to the file, or the file, is not the user's: the file and the cause named.
SafeFileWriter::Result writerRefusal(const char* doing, const QString& path,
                                     const FolderTrust::Finding& finding) {
    return {false,
            QStringLiteral("cannot %1 %2: %3 (%4)")
                .arg(QLatin1String(doing), path, FolderTrust::describe(finding),
                     FileProblem::systemText(finding.errorNumber)),
            finding.errorNumber, FileProblem::Subject::file};
}

int makeOwnTemporary(const QByteArray& folder, const QByteArray& name, QByteArray& temporary) {
    temporary = (folder == "/" ? folder : folder + '/') + '.' + name +
                QByteArray(temporaryMarker.data(), temporaryMarker.size()) +
                QByteArray(temporaryRandom, 'X');
    // mkostemp makes the file 0600 from the start: no one else sees any of the contents.
    return ::mkostemp(temporary.data(), O_CLOEXEC);
}

bool writeWhole(int descriptor, const QByteArray& contents) {
    qsizetype done = 0;
    while (done < contents.size()) {
        const ssize_t wrote =
            ::write(descriptor, contents.constData() + done, size_t(contents.size() - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            if (wrote == 0) {
                errno = EIO;
            }
            return false;
        }
        done += wrote;
    }
    return true;
}

// A folder used as it is must still be the user's: reached through the user's own links
// alone, below folders the user may trust, and owned by the user. 0, or why not.
int keptFolderError(const QString& folder) {
    const QByteArray native = FolderTrust::clean(QFile::encodeName(folder));
    if (const FolderTrust::Finding finding =
            FolderTrust::walk(FolderTrust::parentOf(native), false)) {
        return finding.errorNumber;
    }
    const FileAside::Followed followed = FileAside::follow(folder);
    if (followed.errorNumber != 0) {
        return followed.errorNumber;
    }
    struct stat info {};
    if (::stat(followed.native.constData(), &info) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode)) {
        return ENOTDIR;
    }
    return info.st_uid == ::geteuid() ? 0 : EPERM;
}

} // namespace

SafeFileWriter::Result SafeFileWriter::write(const QString& path, const QByteArray& contents,
                                             Folder place, const Steps& steps) {
    const QString folder = QFileInfo(path).absolutePath();
    const bool ready = place == Folder::keep && QFileInfo(folder).isDir();
    if (ready) {
        if (const int error = keptFolderError(folder); error != 0) {
            return {false,
                    QStringLiteral("cannot write into folder %1: %2")
                        .arg(folder, FileProblem::systemText(error)),
                    error};
        }
    } else if (!OwnFolders::ensure(folder)) {
        const int error = errno;
        return {false,
                QStringLiteral("cannot prepare folder %1: %2")
                    .arg(folder, FileProblem::systemText(error)),
                error};
    }
    // A file the user made a link is written where the link leads, and the link stays; a link or
    // a file of someone else's, or a folder the user may not trust where the link leads, is not
    // replaced. The names go back to the system as a link gave them, byte for byte.
    const FileAside::Followed followed = FileAside::follow(path);
    if (followed.finding) {
        return writerRefusal("write", path, followed.finding);
    }
    if (followed.errorNumber != 0) {
        return fileFailure("follow link", followed.errorNumber);
    }
    if (!followed.missing.isEmpty()) {
        // A link into a folder that is not there: the file has nowhere to go, and the folder is
        // not made where a link leads.
        FolderTrust::Finding missing;
        missing.fault = FolderTrust::Fault::system;
        missing.at = followed.missing;
        missing.link = followed.missingLink;
        missing.target = followed.missingTarget;
        missing.errorNumber = ENOENT;
        return writerRefusal("write", path, missing);
    }
    const QByteArray& targetName = followed.native;
    // A file its owner made read-only is not replaced behind their back.
    if (::faccessat(AT_FDCWD, targetName.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        return fileFailure("access", errno);
    }
    const QByteArray targetFolder = FolderTrust::parentOf(FolderTrust::clean(targetName));
    const QByteArray targetFile = targetName.mid(targetName.lastIndexOf('/') + 1);
    QByteArray temporary;
    const int descriptor = steps.makeTemporary
                               ? steps.makeTemporary(targetFolder, targetFile, temporary)
                               : makeOwnTemporary(targetFolder, targetFile, temporary);
    if (descriptor < 0) {
        return writeFailure("create temporary", errno);
    }
    const auto abandon = [&](const char* what, int error) {
        ::unlink(temporary.constData());
        return writeFailure(what, error);
    };
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0 || !writeWhole(descriptor, contents)) {
        const int error = errno;
        ::close(descriptor);
        return abandon("write", error);
    }
    // Given only now that the contents are whole, and before the rename makes them the file.
    LinuxFileTraitCalls system;
    if (!KeptFileTraits::read(targetName, system).giveTo(descriptor, system)) {
        const int error = errno;
        ::close(descriptor);
        return abandon("keep attributes", error);
    }
    // The contents must be on disk before the rename makes them the only copy.
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        return abandon("fsync", error);
    }
    // A network file system may report a failed write only here.
    if (::close(descriptor) != 0) {
        return abandon("close", errno);
    }
    if (steps.beforeReplace && !steps.beforeReplace()) {
        Result changed = abandon("replace", 0);
        changed.error = QStringLiteral("%1 changed while it was written").arg(path);
        changed.changed = true;
        return changed;
    }
    if (::rename(temporary.constData(), targetName.constData()) != 0) {
        return abandon("rename", errno);
    }
    // The rename lives in the folder: until the folder is synced, a crash may undo it.
    return syncFolder(targetFolder);
}

SafeFileWriter::Result SafeFileWriter::remove(const QString& path) {
    const QByteArray named = FolderTrust::clean(QFile::encodeName(path));
    const QByteArray name = named.mid(named.lastIndexOf('/') + 1);
    // The name is removed where the way to its folder leads, once that way is the user's.
    const LinuxAccounts accounts;
    const PathWalk::Outcome way =
        PathWalk::walk(FolderTrust::parentOf(named), PathWalk::Last::folder, false, accounts);
    // No folder (or a link of the user's to none): no file, nothing to make last.
    if (!way.missing.isEmpty() || way.finding.fault == FolderTrust::Fault::linkMissing) {
        return {true, {}};
    }
    if (way.finding) {
        return writerRefusal("remove", path, way.finding);
    }
    const QByteArray folder = way.resolved;
    const QByteArray native = (folder == "/" ? folder : folder + '/') + name;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) {
        return errno == ENOENT ? Result{true, {}} : fileFailure("lstat", errno);
    }
    if (info.st_uid != ::geteuid()) {
        FolderTrust::Finding others;
        others.fault =
            S_ISLNK(info.st_mode) ? FolderTrust::Fault::othersLink : FolderTrust::Fault::othersFile;
        others.at = native;
        others.errorNumber = EPERM;
        others.owner = info.st_uid;
        return writerRefusal("remove", path, others);
    }
    if (::unlink(native.constData()) != 0 && errno != ENOENT) {
        const int error = errno;
        if (::lstat(native.constData(), &info) == 0) {
            return {false, errnoText("unlink", error), error};
        }
    }
    if (::lstat(native.constData(), &info) == 0) {
        return {false, QStringLiteral("file still present")};
    }
    return syncFolder(folder);
}

int SafeFileWriter::removeLeftovers(const QString& path) {
    return removeLeftovers(QFile::encodeName(path));
}

int SafeFileWriter::removeLeftovers(const QByteArray& path) {
    const QByteArray target = FolderTrust::clean(path);
    const QByteArray fileName = target.mid(target.lastIndexOf('/') + 1);
    const QByteArray folder = FolderTrust::parentOf(target);
    // Only in a folder the way to which is the user's: another user's link could lead elsewhere.
    if (FolderTrust::walk(folder, false)) {
        return 0;
    }
    DIR* listing = ::opendir(folder.constData());
    if (!listing) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!isOwnTemporary(name, fileName)) {
            continue;
        }
        const QByteArray native = (folder == "/" ? folder : folder + '/') + name;
        struct stat info {};
        if (lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == geteuid() && unlink(native.constData()) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}

SafeFileWriter::Result SafeFileWriter::syncFolder(const QString& folder) {
    return syncFolder(QFile::encodeName(folder));
}

SafeFileWriter::Result SafeFileWriter::syncFolder(const QByteArray& folder) {
    const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
