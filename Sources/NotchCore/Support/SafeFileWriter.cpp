#include "NotchCore/Support/SafeFileWriter.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/HeldFolder.h"
#include "NotchCore/Support/InPlaceWriteWatch.h"
#include "NotchCore/Support/KeptFileTraits.h"
#include "NotchCore/Support/KeptInotify.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/LinuxFileRenameCalls.h"
#include "NotchCore/Support/LinuxFileTraitCalls.h"
#include "NotchCore/Support/OwnFolders.h"
#include "NotchCore/Support/PathWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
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
// A whole version of the file under the writer's own name: the new contents just before they
// trade places with the file, and from then on the version they replaced. The name says which
// file the new contents are (their inode) and which version the write expected to replace (inode
// and modification time), so that a start tells, by the file under the name, the writer's own
// contents that never took the file's place, and the version it had read, both of which may go,
// from another program's, which is joined.
// ".notes.json.quillmere-whole-1f2-1e0-17a2b3c4d5e6f7-AbCdEf"
constexpr QLatin1String keptMarker(".quillmere-whole-");

constexpr char randomLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

QByteArray randomPart() {
    QByteArray random(temporaryRandom, '\0');
    for (char& c : random) {
        c = randomLetters[QRandomGenerator::global()->bounded(int(sizeof randomLetters - 1))];
    }
    return random;
}

// What a kept version's name says.
struct KeptMarks {
    quint64 ours = 0;     // the inode of the contents the write made
    quint64 inode = 0;    // the version it expected to replace (0: none known)
    quint64 modified = 0; // and that version's modification time, in nanoseconds
};

QByteArray keptName(const QByteArray& fileName, const KeptMarks& marks) {
    return '.' + fileName + QByteArray(keptMarker.data(), keptMarker.size()) +
           QByteArray::number(marks.ours, 16) + '-' + QByteArray::number(marks.inode, 16) + '-' +
           QByteArray::number(marks.modified, 16) + '-' + randomPart();
}

KeptMarks marksFor(const struct stat& ours, const std::optional<FileAside::Stamp>& expected) {
    KeptMarks marks;
    marks.ours = quint64(ours.st_ino);
    if (expected && expected->exists) {
        marks.inode = expected->inode;
        marks.modified = quint64(expected->modified);
    }
    return marks;
}

// Compared by hand, byte for byte (a name need not be text): this runs before the first frame,
// and compiling a pattern for it cost more than reading the folder.
bool isMarked(const QByteArray& name, const QByteArray& fileName, QLatin1String marked) {
    const QByteArray marker(marked.data(), marked.size());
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

bool isOwnTemporary(const QByteArray& name, const QByteArray& fileName) {
    return isMarked(name, fileName, temporaryMarker);
}

std::optional<KeptMarks> keptMarks(const QByteArray& name, const QByteArray& fileName) {
    const QByteArray marker(keptMarker.data(), keptMarker.size());
    const QByteArray head = '.' + fileName + marker;
    if (!name.startsWith(head)) {
        return std::nullopt;
    }
    const QList<QByteArray> parts = name.mid(head.size()).split('-');
    if (parts.size() != 4 || parts[3].size() != temporaryRandom) {
        return std::nullopt;
    }
    for (const char c : parts[3]) {
        if (!std::strchr(randomLetters, c) || c == '\0') {
            return std::nullopt;
        }
    }
    KeptMarks marks;
    bool read[3] = {};
    marks.ours = parts[0].toULongLong(&read[0], 16);
    marks.inode = parts[1].toULongLong(&read[1], 16);
    marks.modified = parts[2].toULongLong(&read[2], 16);
    if (!read[0] || !read[1] || !read[2]) {
        return std::nullopt;
    }
    return marks;
}

// A kept version that may go unread: the write's own contents, which never took the file's place
// (the write was cut off before the exchange), or the very version the write had read.
bool keptIsKnown(const KeptMarks& marks, const struct stat& info) {
    const quint64 modified =
        quint64(info.st_mtim.tv_sec) * 1000000000 + quint64(info.st_mtim.tv_nsec);
    return quint64(info.st_ino) == marks.ours ||
           (marks.inode != 0 && quint64(info.st_ino) == marks.inode && modified == marks.modified);
}

// The file system lacks the rename flag asked for.
bool isUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The step of a write that failed, for the log.
enum class Step {
    temporary,
    write,
    traits,
    sync,
    close,
    rename,
    openFolder,
    syncFolder,
    access,
    follow,
    unlink,
    look
};

QString stepText(Step step) {
    switch (step) {
    case Step::temporary:
        return L10n::text(QStringLiteral("file.write.step.temporary"),
                          QStringLiteral("временный файл"));
    case Step::write:
        return L10n::text(QStringLiteral("file.write.step.write"), QStringLiteral("запись"));
    case Step::traits:
        return L10n::text(QStringLiteral("file.write.step.traits"),
                          QStringLiteral("перенос атрибутов"));
    case Step::sync:
        return L10n::text(QStringLiteral("file.write.step.sync"), QStringLiteral("сброс на диск"));
    case Step::close:
        return L10n::text(QStringLiteral("file.write.step.close"), QStringLiteral("закрытие"));
    case Step::rename:
        return L10n::text(QStringLiteral("file.write.step.rename"), QStringLiteral("замена файла"));
    case Step::openFolder:
        return L10n::text(QStringLiteral("file.write.step.openFolder"),
                          QStringLiteral("открытие папки"));
    case Step::syncFolder:
        return L10n::text(QStringLiteral("file.write.step.syncFolder"),
                          QStringLiteral("сброс папки на диск"));
    case Step::access:
        return L10n::text(QStringLiteral("file.write.step.access"),
                          QStringLiteral("проверка прав"));
    case Step::follow:
        return L10n::text(QStringLiteral("file.write.step.follow"),
                          QStringLiteral("переход по ссылке"));
    case Step::unlink:
        return L10n::text(QStringLiteral("file.write.step.unlink"), QStringLiteral("удаление"));
    case Step::look:
        return L10n::text(QStringLiteral("file.write.step.look"), QStringLiteral("проверка файла"));
    }
    return {};
}

QString errnoText(Step what, int error) {
    return L10n::format(QStringLiteral("file.write.step"), QStringLiteral("%1: %2"),
                        {stepText(what), FileProblem::systemText(error)});
}

SafeFileWriter::Result writeFailure(Step what, int error) {
    return {false, errnoText(what, error), error};
}

// A failure the file itself caused (read-only, someone else's), not its folder.
SafeFileWriter::Result fileFailure(Step what, int error) {
    return {false, errnoText(what, error), error, FileProblem::Subject::file};
}

// The way to the file, or the file, is not the user's: the file and the cause named.
SafeFileWriter::Result writerRefusal(bool removing, const QString& path,
                                     const FolderTrust::Finding& finding) {
    const QString doing =
        removing ? L10n::text(QStringLiteral("file.write.doing.remove"), QStringLiteral("удалить"))
                 : L10n::text(QStringLiteral("file.write.doing.write"), QStringLiteral("записать"));
    return {false,
            L10n::format(QStringLiteral("file.write.cannot"),
                         QStringLiteral("не удалось %1 %2: %3 (%4)"),
                         {doing, path, FolderTrust::describe(finding),
                          FileProblem::systemText(finding.errorNumber)}),
            finding.errorNumber, FileProblem::Subject::file};
}

// A temporary file of the writer's own name, made in the held folder: 0600 from the start, so no
// one else sees any of the contents, and never through a link put in its place.
int makeOwnTemporary(int folder, const QByteArray& name, QByteArray& temporaryName) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName =
            '.' + name + QByteArray(temporaryMarker.data(), temporaryMarker.size()) + randomPart();
        const int descriptor =
            ::openat(folder, temporaryName.constData(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

// Syncs the entries of the folder open for reading at `fd` (-1 with errno set: it could not be
// opened) and closes it; a file system that cannot sync folders counts as done.
SafeFileWriter::Result syncOpenedFolder(int fd) {
    if (fd < 0) {
        const int error = errno;
        return {false, errnoText(Step::openFolder, error), error};
    }
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL && error != EROFS) {
        return {false, errnoText(Step::syncFolder, error), error};
    }
    return {true, {}};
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

// Puts the new contents (`current`) in the place of the version at `target` without an exchange,
// that version keeping a name of its own from before the rename on: a second name where the file
// system links, else its own moved there first (a moment with nothing at `target`, which a start
// after a crash then finds kept). The version is handed back under that name.
template <typename Abandon, typename Done>
SafeFileWriter::Result replaceKeeping(FileRenameCalls& renames, int at, const QByteArray& target,
                                      const QByteArray& current, const struct stat& made,
                                      qint64 maximum, const Abandon& abandon, const Done& done) {
    QByteArray aside;
    int linked = -1;
    int error = 0;
    for (int attempt = 0; attempt < 8 && linked != 0; ++attempt) {
        aside = keptName(target, marksFor(made, std::nullopt));
        linked = renames.link(at, target.constData(), aside.constData());
        error = errno;
        if (linked != 0 && error != EEXIST) {
            break;
        }
    }
    if (linked != 0 && renames.rename(at, target.constData(), aside.constData()) != 0) {
        return abandon(Step::rename, errno);
    }
    if (renames.rename(at, current.constData(), target.constData()) != 0) {
        error = errno;
        if (linked == 0) {
            ::unlinkat(at, aside.constData(), 0);
        } else {
            renames.rename(at, aside.constData(), target.constData());
        }
        return abandon(Step::rename, error);
    }
    return done(SafeFileWriter::Kept{aside, FileAside::readAt(at, aside, maximum)}, true);
}

} // namespace

SafeFileWriter::Result SafeFileWriter::write(const QString& path, const QByteArray& contents,
                                             Folder place) {
    return write(path, contents, place, Steps());
}

SafeFileWriter::Result SafeFileWriter::write(const QString& path, const QByteArray& contents,
                                             Folder place, const Steps& steps) {
    const QString folder = QFileInfo(path).absolutePath();
    const bool ready = place == Folder::keep && QFileInfo(folder).isDir();
    if (ready) {
        if (const int error = keptFolderError(folder); error != 0) {
            return {false,
                    L10n::format(QStringLiteral("file.write.keptFolder"),
                                 QStringLiteral("не удалось записать в папку %1: %2"),
                                 {folder, FileProblem::systemText(error)}),
                    error};
        }
    } else if (!OwnFolders::ensure(folder)) {
        const int error = errno;
        return {false,
                L10n::format(QStringLiteral("file.write.prepareFolder"),
                             QStringLiteral("не удалось подготовить папку %1: %2"),
                             {folder, FileProblem::systemText(error)}),
                error};
    }
    // A file the user made a link is written where the link leads, and the link stays; a link or
    // a file of someone else's, or a folder the user may not trust where the link leads, is not
    // replaced. The names go back to the system as a link gave them, byte for byte.
    const FileAside::Followed followed = FileAside::follow(path);
    if (followed.finding) {
        return writerRefusal(false, path, followed.finding);
    }
    if (followed.errorNumber != 0) {
        return fileFailure(Step::follow, followed.errorNumber);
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
        return writerRefusal(false, path, missing);
    }
    if (steps.afterJudging) {
        steps.afterJudging();
    }
    // From here on, all goes through the folder the walk judged.
    const HeldFolder& held = followed.folder;
    const QByteArray& targetFile = followed.name;
    if (!held || targetFile.isEmpty()) {
        return writeFailure(Step::openFolder, held ? EISDIR : ENOTDIR);
    }
    const int at = held.descriptor();
    const QByteArray& targetName = followed.native;
    // A file its owner made read-only is not replaced behind their back.
    if (::faccessat(at, targetFile.constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != ENOENT) {
        return fileFailure(Step::access, errno);
    }
    const QByteArray targetFolder = FolderTrust::parentOf(FolderTrust::clean(targetName));
    QByteArray temporary;
    int descriptor = -1;
    if (steps.makeTemporary) {
        QByteArray made;
        descriptor = steps.makeTemporary(targetFolder, targetFile, made);
        temporary = made.mid(made.lastIndexOf('/') + 1);
        // Made by its name: it counts only when it is in the folder judged.
        struct stat opened {};
        struct stat there {};
        if (descriptor >= 0 &&
            (FolderTrust::parentOf(made) != targetFolder || ::fstat(descriptor, &opened) != 0 ||
             ::fstatat(at, temporary.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
             opened.st_dev != there.st_dev || opened.st_ino != there.st_ino)) {
            ::close(descriptor);
            ::unlink(made.constData());
            return {false,
                    L10n::format(QStringLiteral("file.write.folderMoved"),
                                 QStringLiteral("папку %1 подменили, пока в неё писали"),
                                 {QFile::decodeName(targetFolder)}),
                    EAGAIN};
        }
    } else {
        descriptor = makeOwnTemporary(at, targetFile, temporary);
    }
    if (descriptor < 0) {
        return writeFailure(Step::temporary, errno);
    }
    // The name the new contents have now: the temporary one, then perhaps a kept version's.
    QByteArray current = temporary;
    const auto abandon = [&](Step what, int error) {
        ::unlinkat(at, current.constData(), 0);
        return writeFailure(what, error);
    };
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0 || !writeWhole(descriptor, contents)) {
        const int error = errno;
        ::close(descriptor);
        return abandon(Step::write, error);
    }
    // Given only now that the contents are whole, and before the rename makes them the file.
    LinuxFileTraitCalls system;
    if (!KeptFileTraits::read(at, targetFile, targetName, system).giveTo(descriptor, system)) {
        const int error = errno;
        ::close(descriptor);
        return abandon(Step::traits, error);
    }
    // The contents must be on disk before the rename makes them the only copy.
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        return abandon(Step::sync, error);
    }
    struct stat made {};
    if (::fstat(descriptor, &made) != 0) {
        const int error = errno;
        ::close(descriptor);
        return abandon(Step::sync, error);
    }
    // Kept open past the close to tell, after the renames, which version the write put in place.
    const int heldOpen = steps.keepUnread ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } const keptOpen{heldOpen};
    // A network file system may report a failed write only here.
    if (::close(descriptor) != 0) {
        return abandon(Step::close, errno);
    }
    const auto changedMeanwhile = [&] {
        Result changed = abandon(Step::rename, 0);
        changed.error = L10n::format(QStringLiteral("file.write.changed"),
                                     QStringLiteral("%1 изменился, пока его записывали"), {path});
        changed.changed = true;
        return changed;
    };
    if (steps.beforeReplace && !steps.beforeReplace()) {
        return changedMeanwhile();
    }
    LinuxFileRenameCalls systemRenames;
    FileRenameCalls& renames = steps.renames ? *steps.renames : systemRenames;
    if (!steps.keepUnread) {
        if (renames.rename(at, temporary.constData(), targetFile.constData()) != 0) {
            return abandon(Step::rename, errno);
        }
        // The rename lives in the folder: until the folder is synced, a crash may undo it.
        return syncFolder(held);
    }
    // Another program that opens the file with truncation (an editor, a shell's redirection,
    // `cp`) right after the exchange writes into this very inode: its version is read at the
    // next look, not taken for the writer's. Watched from before the file has its name on.
    // An instance of the write's own only where the caller keeps none: its close waits in the
    // kernel for milliseconds.
    std::optional<KeptInotify> ownInotify;
    if (keptOpen.fd >= 0 && !steps.keptInotify) {
        ownInotify.emplace(steps.inotify);
    }
    std::optional<InPlaceWriteWatch> watch;
    if (keptOpen.fd >= 0) {
        watch.emplace(steps.keptInotify ? *steps.keptInotify : *ownInotify, keptOpen.fd);
    }
    const std::optional<FileAside::Stamp>& expected = steps.replaces;
    const auto done = [&](std::optional<Kept> replaced, bool withoutExchange) {
        Result result = syncFolder(held);
        if (result.ok && watch) {
            result.written =
                FileAside::stampWhileHolding(keptOpen.fd, made.st_mtim, contents, *watch);
        }
        result.replaced = std::move(replaced);
        result.withoutExchange = withoutExchange;
        result.withoutWatch = watch && !watch->isWatching();
        return result;
    };
    bool exchanged = false;
    bool withoutExchange = false;
    // Whether the version expected may go once replaced: its text is in the new one.
    const bool replacedGoes = !steps.keepsReplaced;
    if (!expected || expected->exists) {
        // Named as a whole version first: from the exchange on, the name holds the version
        // replaced, and a crash must not leave that under a name the start removes unread.
        QByteArray whole;
        int named = -1;
        int error = 0;
        for (int attempt = 0; attempt < 8 && named != 0; ++attempt) {
            whole = keptName(targetFile, marksFor(made, replacedGoes ? expected : std::nullopt));
            named = renames.renameNoReplace(at, current.constData(), whole.constData());
            error = errno;
            if (named != 0 && error != EEXIST) {
                break;
            }
        }
        if (named != 0 && !isUnsupported(error)) {
            return abandon(Step::rename, error);
        }
        withoutExchange = named != 0;
        if (named == 0) {
            current = whole;
            exchanged = renames.exchange(at, current.constData(), targetFile.constData()) == 0;
            error = exchanged ? 0 : errno;
            if (!exchanged && error == ENOENT && expected) {
                // Removed since it was read: a change too, which the caller joins first.
                return changedMeanwhile();
            }
            if (!exchanged && error != ENOENT && !isUnsupported(error)) {
                return abandon(Step::rename, error);
            }
            withoutExchange = !exchanged && error != ENOENT;
        }
    }
    if (exchanged) {
        const std::optional<FileAside::Stamp> was = FileAside::stampAt(at, current);
        if (replacedGoes && was && expected && FileAside::sameVersion(*was, *expected)) {
            // The version the caller had read: its text is in the new one.
            ::unlinkat(at, current.constData(), 0);
            return done(std::nullopt, false);
        }
        return done(Kept{current, FileAside::readAt(at, current, steps.replacedMaximum)}, false);
    }
    if (!withoutExchange) {
        // Nothing there to replace: nor anything that came meanwhile.
        if (renames.renameNoReplace(at, current.constData(), targetFile.constData()) == 0) {
            return done(std::nullopt, false);
        }
        const int error = errno;
        if (error == EEXIST) {
            return changedMeanwhile();
        }
        if (!isUnsupported(error)) {
            return abandon(Step::rename, error);
        }
    }
    // No exchange here (some network and user-space file systems): the version in place is
    // looked at right before a plain rename, which leaves only the moment between the two.
    const std::optional<FileAside::Stamp> now = FileAside::stampAt(at, targetFile);
    if (!now || !(expected ? FileAside::sameVersion(*now, *expected) : !now->exists)) {
        Result changed = changedMeanwhile();
        changed.withoutExchange = true;
        return changed;
    }
    if (!replacedGoes && now->exists) {
        return replaceKeeping(renames, at, targetFile, current, made, steps.replacedMaximum,
                              abandon, done);
    }
    if (renames.rename(at, current.constData(), targetFile.constData()) != 0) {
        return abandon(Step::rename, errno);
    }
    return done(std::nullopt, true);
}

SafeFileWriter::Result SafeFileWriter::removeUnlessChanged(const QString& path,
                                                           const Steps& steps) {
    const FileAside::Followed followed = FileAside::follow(path);
    if (followed.finding) {
        return writerRefusal(true, path, followed.finding);
    }
    if (followed.errorNumber != 0) {
        return fileFailure(Step::follow, followed.errorNumber);
    }
    if (!followed.folder || followed.name.isEmpty()) {
        // No folder on the way: no file.
        return {true, {}};
    }
    const HeldFolder& held = followed.folder;
    const int at = held.descriptor();
    const QByteArray& name = followed.name;
    const std::optional<FileAside::Stamp>& expected = steps.replaces;
    LinuxFileRenameCalls systemRenames;
    FileRenameCalls& renames = steps.renames ? *steps.renames : systemRenames;
    // Taken out of the way under a kept version's name: whatever is there then is what goes.
    // No contents of the writer's own: a made inode no file has.
    struct stat none {};
    none.st_ino = 0;
    QByteArray whole;
    int moved = -1;
    int error = 0;
    for (int attempt = 0; attempt < 8 && moved != 0; ++attempt) {
        whole = keptName(name, marksFor(none, expected));
        moved = renames.renameNoReplace(at, name.constData(), whole.constData());
        error = errno;
        if (moved != 0 && error != EEXIST) {
            break;
        }
    }
    if (moved != 0 && error == ENOENT) {
        return syncFolder(held);
    }
    if (moved != 0 && !isUnsupported(error)) {
        return fileFailure(Step::unlink, error);
    }
    if (moved != 0) {
        // Looked at right before the removal instead.
        const std::optional<FileAside::Stamp> now = FileAside::stampAt(at, name);
        if (!now || (now->exists && !(expected && FileAside::sameVersion(*now, *expected)))) {
            Result changed{false,
                           L10n::format(QStringLiteral("file.write.changed"),
                                        QStringLiteral("%1 изменился, пока его записывали"),
                                        {path}),
                           0};
            changed.changed = true;
            changed.withoutExchange = true;
            return changed;
        }
        if (now->exists && ::unlinkat(at, name.constData(), 0) != 0 && errno != ENOENT) {
            return fileFailure(Step::unlink, errno);
        }
        Result result = syncFolder(held);
        result.withoutExchange = true;
        return result;
    }
    const std::optional<FileAside::Stamp> was = FileAside::stampAt(at, whole);
    std::optional<Kept> replaced;
    if (was && expected && FileAside::sameVersion(*was, *expected)) {
        ::unlinkat(at, whole.constData(), 0);
    } else {
        replaced = Kept{whole, FileAside::readAt(at, whole, steps.replacedMaximum)};
    }
    Result result = syncFolder(held);
    result.replaced = std::move(replaced);
    return result;
}

QList<SafeFileWriter::Kept> SafeFileWriter::keptVersions(const QString& path, qint64 maximumSize) {
    const FileAside::Followed followed = FileAside::follow(path);
    QList<Kept> kept;
    if (followed.errorNumber != 0 || !followed.folder || followed.name.isEmpty()) {
        return kept;
    }
    const int at = followed.folder.descriptor();
    const int readable = followed.folder.reopenForReading();
    DIR* listing = readable >= 0 ? ::fdopendir(readable) : nullptr;
    if (!listing) {
        if (readable >= 0) {
            ::close(readable);
        }
        return kept;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        struct stat info {};
        const std::optional<KeptMarks> marks = keptMarks(name, followed.name);
        if (marks && ::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && !keptIsKnown(*marks, info)) {
            kept.append({name, FileAside::readAt(at, name, maximumSize)});
        }
    }
    ::closedir(listing);
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.contents.stamp.modified < b.contents.stamp.modified;
    });
    return kept;
}

SafeFileWriter::Result SafeFileWriter::dropKept(const QString& path, const QByteArray& name) {
    const FileAside::Followed followed = FileAside::follow(path);
    if (followed.finding) {
        return writerRefusal(true, path, followed.finding);
    }
    if (followed.errorNumber != 0 || !followed.folder) {
        return fileFailure(Step::follow, followed.errorNumber != 0 ? followed.errorNumber : ENOENT);
    }
    const int at = followed.folder.descriptor();
    struct stat info {};
    if (!keptMarks(name, followed.name) ||
        ::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {true, {}};
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        return fileFailure(Step::unlink, EPERM);
    }
    if (::unlinkat(at, name.constData(), 0) != 0 && errno != ENOENT) {
        return writeFailure(Step::unlink, errno);
    }
    return syncFolder(followed.folder);
}

SafeFileWriter::Result SafeFileWriter::remove(const QString& path) {
    return remove(path, {});
}

SafeFileWriter::Result SafeFileWriter::remove(const QString& path,
                                              const std::function<void()>& afterJudging) {
    const QByteArray named = FolderTrust::clean(QFile::encodeName(path));
    const QByteArray name = named.mid(named.lastIndexOf('/') + 1);
    // The name is removed where the way to its folder leads, once that way is the user's, in
    // the folder the walk judged, held.
    const LinuxAccounts accounts;
    const PathWalk::Outcome way =
        PathWalk::walk(FolderTrust::parentOf(named), PathWalk::Last::folder, false, accounts);
    // No folder (or a link of the user's to none): no file, nothing to make last.
    if (!way.missing.isEmpty() || way.finding.fault == FolderTrust::Fault::linkMissing) {
        return {true, {}};
    }
    if (way.finding) {
        return writerRefusal(true, path, way.finding);
    }
    if (afterJudging) {
        afterJudging();
    }
    if (!way.folder || name.isEmpty()) {
        return writeFailure(Step::openFolder, ENOTDIR);
    }
    const int at = way.folder.descriptor();
    const QByteArray folder = way.resolved;
    const QByteArray native = (folder == "/" ? folder : folder + '/') + name;
    struct stat info {};
    if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Result{true, {}} : fileFailure(Step::look, errno);
    }
    if (info.st_uid != ::geteuid()) {
        FolderTrust::Finding others;
        others.fault =
            S_ISLNK(info.st_mode) ? FolderTrust::Fault::othersLink : FolderTrust::Fault::othersFile;
        others.at = native;
        others.errorNumber = EPERM;
        others.owner = info.st_uid;
        return writerRefusal(true, path, others);
    }
    if (::unlinkat(at, name.constData(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            return {false, errnoText(Step::unlink, error), error};
        }
    }
    if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return {false, L10n::text(QStringLiteral("file.write.stillThere"),
                                  QStringLiteral("файл всё ещё на месте"))};
    }
    return syncFolder(way.folder);
}

int SafeFileWriter::removeLeftovers(const QString& path) {
    return removeLeftovers(QFile::encodeName(path));
}

int SafeFileWriter::removeLeftovers(const QByteArray& path) {
    const QByteArray target = FolderTrust::clean(path);
    const QByteArray fileName = target.mid(target.lastIndexOf('/') + 1);
    const QByteArray folder = FolderTrust::parentOf(target);
    // Only in a folder the way to which is the user's (another user's link could lead
    // elsewhere), and there in the very folder judged.
    const LinuxAccounts accounts;
    const PathWalk::Outcome way = PathWalk::walk(folder, PathWalk::Last::folder, false, accounts);
    if (way.finding || !way.folder) {
        return 0;
    }
    const int at = way.folder.descriptor();
    const int readable = way.folder.reopenForReading();
    DIR* listing = readable >= 0 ? ::fdopendir(readable) : nullptr;
    if (!listing) {
        if (readable >= 0) {
            ::close(readable);
        }
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        const std::optional<KeptMarks> marks = keptMarks(name, fileName);
        if (!isOwnTemporary(name, fileName) && !marks) {
            continue;
        }
        struct stat info {};
        // A kept version goes only when it is no one else's: another program's is its store's
        // to join.
        if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (!marks || keptIsKnown(*marks, info)) && ::unlinkat(at, name.constData(), 0) == 0) {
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
    return syncOpenedFolder(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

SafeFileWriter::Result SafeFileWriter::syncFolder(const HeldFolder& folder) {
    return syncOpenedFolder(folder.reopenForReading());
}

} // namespace quillmere
