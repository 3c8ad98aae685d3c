#include "NotchCore/Support/FileCatchUp.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/L10n.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace quillmere {

FileCatchUp::FileCatchUp(QString path, qint64 maximumSize, FileAside::Mover mover,
                         const QLoggingCategory& log, LogTexts texts)
    : path_(std::move(path)), maximumSize_(maximumSize), mover_(std::move(mover)), log_(log),
      texts_(std::move(texts)) {}

QString FileCatchUp::fileName() const {
    return QFileInfo(path_).fileName();
}

QString FileCatchUp::cause(int errorNumber) const {
    if (errorNumber == EFBIG) {
        return L10n::format(QStringLiteral("file.catchUp.tooLarge"),
                            QStringLiteral("больше %1 байт, которые читаются"),
                            {QString::number(maximumSize_)});
    }
    if (errorNumber == EISDIR) {
        return L10n::text(QStringLiteral("file.catchUp.folderInPlace"),
                          QStringLiteral("на его месте папка"));
    }
    return FileProblem::systemText(errorNumber);
}

bool FileCatchUp::start(const FileAside::Contents& contents, bool decoded) {
    switch (contents.found) {
    case FileAside::Found::missing:
        seen = FileAside::Stamp{};
        return false;
    case FileAside::Found::read:
        if (decoded) {
            // Not rewritten now: the next write stores the list as the store keeps it.
            seen = contents.stamp;
            return true;
        }
        break;
    case FileAside::Found::unopenable:
        // Not damaged, only out of reach: left as it is, and read again before any write.
        unreadableFile = path_;
        unreadableIsKept = false;
        readError = contents.errorNumber;
        qCCritical(log_).noquote() << texts_.leftInPlace.arg(cause(readError));
        return false;
    case FileAside::Found::unreadable:
        break;
    }
    // The cause is not logged: it may quote the user's text.
    unreadableFile = path_;
    unreadableIsKept = false;
    if (setAside()) {
        seen = FileAside::Stamp{};
    }
    return false;
}

bool FileCatchUp::setAside() {
    QString error;
    errno = 0;
    const std::optional<QString> target = FileAside::setAside(path_, mover_, &error);
    if (!target) {
        const int cause = errno;
        qCCritical(log_).noquote() << texts_.notSetAside.arg(error);
        unreadableFile = path_;
        unreadableIsKept = false;
        seen.reset();
        errno = cause;
        return false;
    }
    unreadableFile = *target;
    unreadableIsKept = false;
    qCCritical(log_).noquote() << texts_.setAside.arg(QFileInfo(*target).fileName());
    return true;
}

FileCatchUp::Finding FileCatchUp::look(const std::function<bool(const QByteArray&)>& decode) {
    if (FileAside::isStill(path_, seen)) {
        return {};
    }
    const FileAside::Contents contents = FileAside::read(path_, maximumSize_);
    found_.reset();
    FileAside::Found found = contents.found;
    if (found == FileAside::Found::read && !decode(contents.data)) {
        found = FileAside::Found::unreadable;
    }
    switch (found) {
    case FileAside::Found::missing:
    case FileAside::Found::read:
        if (found == FileAside::Found::read) {
            found_ = contents.stamp;
        }
        if (unreadableFile == path_) {
            // Readable again, or moved away by someone else (where to is not known here).
            unreadableFile.reset();
            unreadableIsKept = false;
            readError = 0;
            if (found == FileAside::Found::missing) {
                return {Step::joinAll, 0, {}};
            }
        }
        // The base stays the version last read or written, also after a time out of reach: the
        // store's own write put back is no other session's change.
        return {Step::join, 0, {}};
    case FileAside::Found::unopenable:
        // Writing now would replace what the store has never seen.
        unreadableFile = path_;
        unreadableIsKept = false;
        readError = contents.errorNumber;
        return {Step::unopenable, contents.errorNumber,
                L10n::format(QStringLiteral("file.catchUp.unopenable"),
                             QStringLiteral("%1 не читается (%2), поэтому поверх него ничего не "
                                            "пишется"),
                             {fileName(), cause(contents.errorNumber)})};
    case FileAside::Found::unreadable:
        break;
    }
    // Writing now would replace the only copy of what the damaged file holds. Writes go on
    // failing until it can be set aside or someone else moves it.
    errno = 0;
    if (!setAside()) {
        return {Step::damagedInPlace, errno,
                L10n::format(QStringLiteral("file.catchUp.damagedInPlace"),
                             QStringLiteral("нечитаемый %1 всё ещё на месте"), {fileName()})};
    }
    return {Step::keepOurs, 0, {}};
}

void FileCatchUp::joined() {
    if (found_) {
        seen = found_;
        return;
    }
    // Missing or set aside: nothing there now (a linked file set aside leaves its link to
    // nothing). Anything else stays unknown.
    const std::optional<FileAside::Stamp> now = FileAside::stampOf(path_);
    seen = now && !now->exists ? now : std::nullopt;
}

SafeFileWriter::Steps FileCatchUp::keepingUnread() const {
    SafeFileWriter::Steps steps;
    steps.keepUnread = true;
    steps.replaces = seen;
    steps.replacedMaximum = maximumSize_;
    steps.renames = renames;
    steps.keptInotify = inotify_.get();
    return steps;
}

void FileCatchUp::noteFallbacks(const SafeFileWriter::Result& result) {
    if (result.withoutExchange && !saidWithoutExchange_) {
        saidWithoutExchange_ = true;
        qCWarning(log_).noquote()
            << QStringLiteral("Файловая система %1 не умеет менять файлы местами: перед заменой он "
                              "проверяется, и версия, записанная другой программой в тот же миг, "
                              "может быть заменена")
                   .arg(fileName());
    }
    if (result.withoutWatch && !saidWithoutWatch_) {
        saidWithoutWatch_ = true;
        qCWarning(log_).noquote()
            << QStringLiteral("Записи в файл %1 не отслеживаются (система не дала inotify): "
                              "после каждой записи он перечитывается целиком")
                   .arg(fileName());
    }
}

SafeFileWriter::Result FileCatchUp::write(const QByteArray& data, SafeFileWriter::Folder folder) {
    const SafeFileWriter::Result written =
        SafeFileWriter::write(path_, data, folder, keepingUnread());
    noteFallbacks(written);
    if (written.ok) {
        // None when it could not be told: the next look then reads the file.
        seen = written.written;
    }
    return written;
}

SafeFileWriter::Result FileCatchUp::clear(const QByteArray& emptyList) {
    if (FileAside::follow(path_).linked) {
        return write(emptyList);
    }
    const SafeFileWriter::Result removed =
        SafeFileWriter::removeUnlessChanged(path_, keepingUnread());
    noteFallbacks(removed);
    if (removed.ok) {
        // Nothing there now: whatever comes next is read before it is replaced.
        seen = FileAside::Stamp{};
    }
    return removed;
}

bool FileCatchUp::takeKept(const SafeFileWriter::Kept& kept,
                           const std::function<bool(const QByteArray&)>& decode) {
    if (kept.contents.found == FileAside::Found::missing) {
        return false;
    }
    if (kept.contents.found == FileAside::Found::read && decode(kept.contents.data)) {
        joinedKept_.append(kept.name);
        return true;
    }
    // Not to be joined, and perhaps the only copy of what it holds: set aside where the user
    // sees it, as a damaged file is.
    setKeptAside(kept.name);
    return false;
}

bool FileCatchUp::setKeptAside(const QByteArray& name) {
    QString error;
    const std::optional<QString> to = FileAside::setKeptAside(path_, name, mover_, &error);
    if (!to) {
        qCCritical(log_).noquote() << texts_.notSetAside.arg(error);
        return false;
    }
    unreadableFile = *to;
    unreadableIsKept = true;
    qCCritical(log_).noquote() << texts_.setAside.arg(QFileInfo(*to).fileName());
    return true;
}

void FileCatchUp::dropJoined() {
    for (const QByteArray& name : std::exchange(joinedKept_, {})) {
        // One that stays is joined again at the next start: nothing is lost.
        SafeFileWriter::dropKept(path_, name);
    }
}

QList<SafeFileWriter::Kept> FileCatchUp::keptVersions() const {
    return SafeFileWriter::keptVersions(path_, maximumSize_);
}

} // namespace quillmere
