#include "NotchCore/Notes/NoteStore.h"

#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/MergeById.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quillmere {

namespace {

const QString fileName = QStringLiteral("notes.json");

QString idText(const Note& note) {
    return note.id.toString(QUuid::WithoutBraces).toUpper();
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

} // namespace

NoteStore::NoteStore(const std::optional<QString>& directory, Mover mover, qint64 maximumSize)
    : mover_(std::move(mover)), maximumSize_(maximumSize) {
    const QString folder = directory.value_or(AppFolders::applicationFolder());
    filePath_ = QDir(folder).filePath(fileName);
    // A folder that cannot be made shows as a failed first write.
    AppFolders::ensurePrivateFolder(folder);
    readEnd_ = std::make_unique<QObject>();
    QObject* readEnd = readEnd_.get();
    reading_ = std::async(std::launch::async, [this, readEnd, path = filePath_, maximumSize] {
        Loaded notes = read(path, maximumSize);
        // Runs unless the store went first: it waits for this thread before it goes.
        QMetaObject::invokeMethod(
            readEnd,
            [this] {
                finishRead();
                for (const auto& ready : std::exchange(whenRead_, {})) {
                    ready();
                }
            },
            Qt::QueuedConnection);
        return notes;
    });
}

NoteStore::~NoteStore() {
    if (reading_.valid()) {
        reading_.wait();
    }
}

QList<Note> NoteStore::notes() const {
    // The read ends on first use; to the caller the store is the same before and after.
    const_cast<NoteStore*>(this)->finishRead();
    return notes_;
}

bool NoteStore::hasUnsaved() const {
    const_cast<NoteStore*>(this)->finishRead();
    return hasUnsaved_;
}

std::optional<QString> NoteStore::unreadableFile() const {
    const_cast<NoteStore*>(this)->finishRead();
    return unreadableFile_;
}

bool NoteStore::unreadableSetAside() const {
    const_cast<NoteStore*>(this)->finishRead();
    return unreadableFile_ && *unreadableFile_ != filePath_;
}

int NoteStore::readError() const {
    const_cast<NoteStore*>(this)->finishRead();
    return readError_;
}

int NoteStore::writeError() const {
    const_cast<NoteStore*>(this)->finishRead();
    return writeError_;
}

void NoteStore::whenRead(std::function<void()> ready) {
    if (!reading_.valid()) {
        ready();
        return;
    }
    whenRead_.push_back(std::move(ready));
}

void NoteStore::finishRead() {
    if (!reading_.valid()) {
        return;
    }
    Loaded loaded = reading_.get();
    switch (loaded.found) {
    case FileAside::Found::missing:
        seen_ = FileAside::Stamp{};
        return;
    case FileAside::Found::read:
        // Not rewritten now: the next write stores the normalized list.
        notes_ = base_ = std::move(loaded.notes);
        seen_ = loaded.stamp;
        return;
    case FileAside::Found::unopenable:
        // Not damaged, only out of reach: left as it is, and read again before any write.
        unreadableFile_ = filePath_;
        readError_ = loaded.errorNumber;
        qCCritical(Log::notes()).noquote()
            << QStringLiteral("Файл заметок не открывается (%1) — оставлен на месте")
                   .arg(FileProblem::systemText(readError_));
        return;
    case FileAside::Found::unreadable:
        // The cause is not logged: it may quote the user's text.
        unreadableFile_ = filePath_;
        if (setAside()) {
            seen_ = FileAside::Stamp{};
        }
        return;
    }
}

std::optional<Note> NoteStore::note(const QUuid& id) const {
    const_cast<NoteStore*>(this)->finishRead();
    for (const Note& note : notes_) {
        if (note.id == id) {
            return note;
        }
    }
    return std::nullopt;
}

NoteStore::Outcome NoteStore::put(const QUuid& id, const QString& text, Date at) {
    finishRead();
    return apply(put(id, text, at, notes_));
}

NoteStore::Outcome NoteStore::remove(const QUuid& id) {
    // A deletion does not use the time.
    return put(id, QString(), 0);
}

NoteStore::Outcome NoteStore::restore(const Note& note) {
    finishRead();
    return apply(restored(note, notes_));
}

NoteStore::Outcome NoteStore::retry() {
    finishRead();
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
    hasUnsaved_ = !write();
    return hasUnsaved_ ? Outcome::failed : Outcome::saved;
}

NoteStore::Loaded NoteStore::read(const QString& path, qint64 maximumSize) {
    const FileAside::Contents contents = FileAside::read(path, maximumSize);
    Loaded loaded;
    loaded.found = contents.found;
    loaded.errorNumber = contents.errorNumber;
    loaded.stamp = contents.stamp;
    if (contents.found == FileAside::Found::read) {
        if (const std::optional<QList<Note>> decoded = NoteJson::decode(contents.data)) {
            loaded.notes = normalized(*decoded);
        } else {
            loaded.found = FileAside::Found::unreadable;
        }
    }
    return loaded;
}

bool NoteStore::setAside() {
    QString error;
    errno = 0;
    const std::optional<QString> target = FileAside::setAside(filePath_, mover_, &error);
    if (!target) {
        const int cause = errno;
        qCCritical(Log::notes()).noquote()
            << QStringLiteral("Файл заметок не читается и не откладывается: %1").arg(error);
        unreadableFile_ = filePath_;
        seen_.reset();
        errno = cause;
        return false;
    }
    unreadableFile_ = *target;
    qCCritical(Log::notes()).noquote()
        << QStringLiteral("Файл заметок не читается — отложен как %1")
               .arg(QFileInfo(*target).fileName());
    return true;
}

bool NoteStore::catchUp() {
    if (FileAside::isStill(filePath_, seen_)) {
        return true;
    }
    const Loaded loaded = read(filePath_, maximumSize_);
    QList<Note> theirs;
    switch (loaded.found) {
    case FileAside::Found::missing:
    case FileAside::Found::read:
        theirs = loaded.notes;
        if (unreadableFile_ == filePath_) {
            // Readable again, or moved away by someone else (where to is not known here).
            unreadableFile_.reset();
            readError_ = 0;
            // Nothing of it was ever in the list: all of it is new to the store.
            base_.clear();
        }
        break;
    case FileAside::Found::unopenable:
        // Writing now would replace notes the store has never seen.
        unreadableFile_ = filePath_;
        readError_ = loaded.errorNumber;
        failWrite(loaded.errorNumber,
                  QStringLiteral("the notes file cannot be read (%1), so it is not written over")
                      .arg(FileProblem::systemText(loaded.errorNumber)));
        return false;
    case FileAside::Found::unreadable:
        if (QFileInfo(filePath_).isDir() && !QFileInfo(filePath_).isSymLink()) {
            // Not a file of notes: the write fails on it and says why.
            theirs = base_;
            break;
        }
        // Writing now would replace the only copy of the damaged file's notes. It goes on
        // failing until the file can be set aside or someone else moves it.
        if (!setAside()) {
            failWrite(errno, QStringLiteral("the unreadable notes file is still in place"));
            return false;
        }
        // What it held is not known: the list stands as the store has it.
        theirs = base_;
        break;
    }
    notes_ =
        normalized(mergedById(base_, notes_, theirs, [](const Note& note) { return note.id; }));
    base_ = theirs;
    if (loaded.found == FileAside::Found::read) {
        seen_ = loaded.stamp;
    } else {
        // Missing or set aside: nothing there now. Anything else stays unknown.
        seen_ = FileAside::exists(filePath_) ? std::nullopt : std::optional(FileAside::Stamp{});
    }
    return true;
}

void NoteStore::failWrite(int errorNumber, const QString& why) {
    writeError_ = errorNumber;
    qCCritical(Log::notes()).noquote() << QStringLiteral("Заметки не записаны: %1").arg(why);
}

bool NoteStore::write() {
    if (!catchUp()) {
        return false;
    }
    if (notes_.isEmpty()) {
        // Failures to remove are not logged: the outcome reports them.
        const SafeFileWriter::Result removed = SafeFileWriter::remove(filePath_);
        writeError_ = removed.ok ? 0 : removed.errorNumber;
        if (removed.ok) {
            base_.clear();
            seen_ = FileAside::stampOf(filePath_);
        }
        return removed.ok;
    }
    const std::optional<QByteArray> data = NoteJson::encode(notes_);
    if (!data) {
        failWrite(0, QStringLiteral("a date is not a finite number"));
        return false;
    }
    if (data->size() > maximumSize_) {
        failWrite(EFBIG, QStringLiteral("the notes take more than %1 bytes").arg(maximumSize_));
        return false;
    }
    const SafeFileWriter::Result result = SafeFileWriter::write(filePath_, *data);
    if (!result.ok) {
        failWrite(result.errorNumber, result.error);
        return false;
    }
    writeError_ = 0;
    base_ = notes_;
    // Another version, written in between, is read and joined before the next write.
    seen_ = FileAside::stampOfWritten(filePath_, data->size());
    return true;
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
