#include "NotchCore/Notes/NoteStore.h"

#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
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
        std::optional<QList<Note>> notes = read(path, maximumSize);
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
    if (std::optional<QList<Note>> read = reading_.get()) {
        // Not rewritten now: the next write stores the normalized list.
        notes_ = std::move(*read);
        return;
    }
    // The cause is not logged: it may quote the user's text.
    unreadableFile_ = filePath_;
    damagedInPlace_ = !setAside();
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
    hasUnsaved_ = !write(notes_);
    return hasUnsaved_ ? Outcome::failed : Outcome::saved;
}

std::optional<QList<Note>> NoteStore::read(const QString& path, qint64 maximumSize) {
    const FileAside::Contents contents = FileAside::read(path, maximumSize);
    if (contents.found == FileAside::Found::missing) {
        return QList<Note>();
    }
    if (contents.found == FileAside::Found::read) {
        if (const std::optional<QList<Note>> decoded = NoteJson::decode(contents.data)) {
            return normalized(*decoded);
        }
    }
    return std::nullopt;
}

bool NoteStore::setAside() {
    QString error;
    const std::optional<QString> target = FileAside::setAside(filePath_, mover_, &error);
    if (!target) {
        qCCritical(Log::notes()).noquote()
            << QStringLiteral("Файл заметок не читается и не откладывается: %1").arg(error);
        return false;
    }
    unreadableFile_ = *target;
    qCCritical(Log::notes()).noquote()
        << QStringLiteral("Файл заметок не читается — отложен как %1")
               .arg(QFileInfo(*target).fileName());
    return true;
}

bool NoteStore::write(const QList<Note>& notes) {
    if (damagedInPlace_) {
        // Writing now would replace the only copy of the damaged file's notes. It goes on failing
        // until the file can be set aside or someone else moves it.
        if (FileAside::exists(filePath_) && !setAside()) {
            qCCritical(Log::notes()).noquote()
                << QStringLiteral("Заметки не записаны: %1")
                       .arg(QStringLiteral("the unreadable notes file is still in place"));
            return false;
        }
        if (unreadableFile_ == filePath_) {
            // Moved away by someone else: where it went is not known here.
            unreadableFile_.reset();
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
