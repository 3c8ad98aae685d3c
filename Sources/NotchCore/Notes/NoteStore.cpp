#include "NotchCore/Notes/NoteStore.h"

#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

const QString fileName = QStringLiteral("notes.json");

QString idText(const Note& note) {
    return note.id.toString(QUuid::WithoutBraces).toUpper();
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

bool exists(const QString& path) {
    struct stat info {};
    return lstat(path.toLocal8Bit().constData(), &info) == 0;
}

// Only a plain file is read: a link, a folder or a pipe in its place counts as unreadable (and
// a pipe would block the read).
bool isRegularFile(const QString& path) {
    struct stat info {};
    return lstat(path.toLocal8Bit().constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Never replaces what is at `to`: a fresh name should be free, and if it is not, the file
// already there is not ours to lose.
bool renameAside(const QString& from, const QString& to, QString* error) {
    const QByteArray source = from.toLocal8Bit();
    const QByteArray target = to.toLocal8Bit();
    int result =
        renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) { // a file system without the flag
        result = exists(to) ? -1 : rename(source.constData(), target.constData());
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

} // namespace

NoteStore::NoteStore(const std::optional<QString>& directory, Mover mover, qint64 maximumSize)
    : mover_(mover ? std::move(mover) : Mover(renameAside)), maximumSize_(maximumSize) {
    const QString folder = directory.value_or(AppFolders::applicationFolder());
    filePath_ = QDir(folder).filePath(fileName);
    // A folder that cannot be made shows as a failed first write.
    AppFolders::ensurePrivateFolder(folder);
    notes_ = read();
}

std::optional<Note> NoteStore::note(const QUuid& id) const {
    for (const Note& note : notes_) {
        if (note.id == id) {
            return note;
        }
    }
    return std::nullopt;
}

NoteStore::Outcome NoteStore::put(const QUuid& id, const QString& text, Date at) {
    return apply(put(id, text, at, notes_));
}

NoteStore::Outcome NoteStore::remove(const QUuid& id) {
    // A deletion does not use the time.
    return put(id, QString(), 0);
}

NoteStore::Outcome NoteStore::restore(const Note& note) {
    return apply(restored(note, notes_));
}

NoteStore::Outcome NoteStore::retry() {
    if (!hasUnsaved_) {
        return Outcome::unchanged;
    }
    return writeNow();
}

NoteStore::Outcome NoteStore::apply(const QList<Note>& next) {
    if (next == notes_ && !hasUnsaved_) {
        return Outcome::unchanged;
    }
    notes_ = next;
    return writeNow();
}

NoteStore::Outcome NoteStore::writeNow() {
    hasUnsaved_ = !write(notes_);
    return hasUnsaved_ ? Outcome::failed : Outcome::saved;
}

QList<Note> NoteStore::read() {
    if (!exists(filePath_)) {
        return {};
    }
    std::optional<QList<Note>> decoded;
    QFile file;
    // Checked again on what was opened, without waiting: a pipe put in the file's place after
    // the check must not block the read.
    const int fd = isRegularFile(filePath_) ? ::open(QFile::encodeName(filePath_).constData(),
                                                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)
                                            : -1;
    struct stat opened {};
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // Bounded even when the file grows while it is read; sized by the file, not the bound.
        QByteArray data;
        if (file.size() <= maximumSize_) {
            data.reserve(file.size() + 1);
            while (data.size() <= maximumSize_) {
                const QByteArray chunk =
                    file.read(std::min<qint64>(qint64(1) << 20, maximumSize_ + 1 - data.size()));
                if (chunk.isEmpty()) {
                    break;
                }
                data += chunk;
            }
        }
        if (!data.isEmpty() && data.size() <= maximumSize_) {
            decoded = NoteJson::decode(data);
        }
    } else if (fd >= 0) {
        ::close(fd);
    }
    if (decoded) {
        // Not rewritten now: the next write stores the normalized list.
        return normalized(*decoded);
    }
    // The cause is not logged: it may quote the user's text.
    damagedInPlace_ = !setAside();
    return {};
}

bool NoteStore::setAside() {
    const QString name = QStringLiteral("notes-damaged-%1.json")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString target = QFileInfo(filePath_).dir().filePath(name);
    QString error;
    if (!mover_(filePath_, target, &error)) {
        qCCritical(Log::notes()).noquote()
            << QStringLiteral("Файл заметок не читается и не откладывается: %1").arg(error);
        return false;
    }
    // The damaged file is the only copy of those notes: make its new name last.
    SafeFileWriter::syncFolder(QFileInfo(filePath_).absolutePath());
    qCCritical(Log::notes()).noquote()
        << QStringLiteral("Файл заметок не читается — отложен как %1").arg(name);
    return true;
}

bool NoteStore::write(const QList<Note>& notes) {
    if (damagedInPlace_) {
        // Writing now would replace the only copy of the damaged file's notes. It goes on failing
        // until the file can be set aside or someone else moves it.
        if (exists(filePath_) && !setAside()) {
            qCCritical(Log::notes()).noquote()
                << QStringLiteral("Заметки не записаны: %1")
                       .arg(QStringLiteral("the unreadable notes file is still in place"));
            return false;
        }
        damagedInPlace_ = false;
    }
    if (notes.isEmpty()) {
        // Failures to remove are not logged: the outcome reports them.
        return SafeFileWriter::remove(filePath_).ok;
    }
    const std::optional<QByteArray> data = NoteJson::encode(notes);
    QString error;
    if (!data) {
        error = QStringLiteral("a date is not a finite number");
    } else if (data->size() > maximumSize_) {
        error = QStringLiteral("the notes take more than %1 bytes").arg(maximumSize_);
    } else {
        const SafeFileWriter::Result result = SafeFileWriter::write(filePath_, *data);
        if (result.ok) {
            return true;
        }
        error = result.error;
    }
    qCCritical(Log::notes()).noquote() << QStringLiteral("Заметки не записаны: %1").arg(error);
    return false;
}

QList<Note> NoteStore::normalized(const QList<Note>& notes) {
    QList<Note> kept;
    kept.reserve(notes.size());
    for (const Note& note : notes) {
        if (!isBlank(note.text)) {
            kept.append(note);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Note& a, const Note& b) {
        if (a.updated != b.updated) {
            return a.updated > b.updated;
        }
        if (a.created != b.created) {
            return a.created > b.created;
        }
        return idText(a) < idText(b);
    });
    QList<Note> out;
    out.reserve(kept.size());
    QSet<QUuid> seen;
    for (const Note& note : kept) {
        if (!seen.contains(note.id)) {
            seen.insert(note.id);
            out.append(note);
        }
    }
    return out;
}

QList<Note> NoteStore::put(const QUuid& id, const QString& text, Date at,
                           const QList<Note>& notes) {
    const auto found =
        std::find_if(notes.begin(), notes.end(), [&](const Note& note) { return note.id == id; });
    if (found == notes.end()) {
        if (isBlank(text)) {
            return notes;
        }
        QList<Note> out = notes;
        out.append(Note(id, text, at, at));
        return normalized(out);
    }
    const qsizetype index = found - notes.begin();
    QList<Note> out = notes;
    if (isBlank(text)) {
        out.removeAt(index);
        return out;
    }
    if (found->text == text) {
        return notes;
    }
    out[index].text = text;
    out[index].updated = at;
    return normalized(out);
}

QList<Note> NoteStore::restored(const Note& note, const QList<Note>& notes) {
    const bool present = std::any_of(notes.begin(), notes.end(),
                                     [&](const Note& other) { return other.id == note.id; });
    if (present) {
        return notes;
    }
    QList<Note> out = notes;
    out.append(note);
    return normalized(out);
}

} // namespace quillmere
