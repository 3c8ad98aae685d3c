#include "NotchCore/Notes/NoteStore.h"

#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/MergeById.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QDir>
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

QString folderOf(const std::optional<QString>& directory) {
    return directory.value_or(AppFolders::applicationFolder());
}

// Their text of a note both sides changed, as a note of its own: its first line, the title, says
// where it came from; their text follows unchanged.
Note copyOfTheirs(const Note& theirs, NoteStore::Others others) {
    const QString title = others == NoteStore::Others::sessions
                              ? L10n::text(QStringLiteral("notes.conflictCopy"),
                                           QStringLiteral("Копия из другого сеанса Quillmere"))
                              : L10n::text(QStringLiteral("notes.conflictCopy.program"),
                                           QStringLiteral("Копия из другой программы"));
    return Note(QUuid::createUuid(), title + QLatin1Char('\n') + theirs.text, theirs.created,
                theirs.updated);
}

FileCatchUp::LogTexts notesLogTexts() {
    return {QStringLiteral("Файл заметок не читается — отложен как %1"),
            QStringLiteral("Файл заметок не читается и не откладывается: %1"),
            QStringLiteral("Файл заметок не читается (%1) — оставлен на месте, поверх него ничего "
                           "не пишется")};
}

} // namespace

NoteStore::NoteStore(const std::optional<QString>& directory, Mover mover, qint64 maximumSize,
                     Scheduler* scheduler, Others others, FileRenameCalls* renames)
    : file_(QDir(folderOf(directory)).filePath(fileName), maximumSize, std::move(mover),
            Log::notes(), notesLogTexts()),
      others_(others), retry_(scheduler) {
    file_.renames = renames;
    // A folder that cannot be made shows as a failed first write.
    AppFolders::ensurePrivateFolder(folderOf(directory));
    readEnd_ = std::make_unique<QObject>();
    QObject* readEnd = readEnd_.get();
    reading_ = std::async(std::launch::async, [this, readEnd, path = file_.path(), maximumSize] {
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
    return file_.unreadableFile;
}

bool NoteStore::unreadableSetAside() const {
    const_cast<NoteStore*>(this)->finishRead();
    return file_.unreadableFile && *file_.unreadableFile != file_.path();
}

bool NoteStore::unreadableWasOthersVersion() const {
    const_cast<NoteStore*>(this)->finishRead();
    return file_.unreadableIsKept;
}

int NoteStore::readError() const {
    const_cast<NoteStore*>(this)->finishRead();
    return file_.readError;
}

int NoteStore::writeError() const {
    const_cast<NoteStore*>(this)->finishRead();
    return writeError_;
}

FileProblem::Failure NoteStore::writeFailure() const {
    const_cast<NoteStore*>(this)->finishRead();
    return {writeError_, writeSubject_, file_.path()};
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
    if (file_.start(loaded.contents, loaded.notes.has_value())) {
        notes_ = base_ = std::move(*loaded.notes);
    }
    // Another program's versions that a write replaced and could not join before the program
    // ended: joined now, with nothing known of what they grew from, so every note of theirs
    // stays, and written.
    bool tookKept = false;
    for (const SafeFileWriter::Kept& kept : loaded.kept) {
        QList<Note> theirs;
        if (file_.takeKept(kept, [&theirs](const QByteArray& data) {
                const std::optional<QList<Note>> notes = NoteJson::decode(data);
                if (notes) {
                    theirs = normalized(*notes);
                }
                return notes.has_value();
            })) {
            notes_ = joined({}, notes_, theirs);
            tookKept = true;
        }
    }
    if (tookKept) {
        writeNow();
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

NoteStore::Outcome NoteStore::putEdited(const QUuid& id, const QString& text, const QString& base,
                                        Date at) {
    finishRead();
    const auto found = std::find_if(notes_.cbegin(), notes_.cend(),
                                    [&](const Note& note) { return note.id == id; });
    const QString stored = found == notes_.cend() ? QString() : found->text;
    if (stored == base || stored == text) {
        return apply(put(id, text, at, notes_));
    }
    // The note changed here since the edit began (another program's write taken in): the list
    // as the edit knew it is the base of both, so that a note both changed keeps both texts.
    QList<Note> from = notes_;
    if (found == notes_.cend()) {
        from.append(Note(id, base, at, at));
    } else {
        from[found - notes_.cbegin()].text = base;
    }
    from = normalized(from);
    return apply(joined(from, put(id, text, at, from), notes_));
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
    const bool wasUnsaved = hasUnsaved_;
    hasUnsaved_ = !write();
    if (hasUnsaved_) {
        retryLater();
        return Outcome::failed;
    }
    if (wasUnsaved) {
        qCInfo(Log::notes()) << "Заметки снова записаны на диск";
    }
    loggedFailure_.reset();
    retry_.stop();
    return Outcome::saved;
}

void NoteStore::retryLater() {
    // The store stops the retry before it goes.
    retry_.schedule([this] {
        if (retry() != Outcome::unchanged && whenRetried_) {
            whenRetried_();
        }
    });
}

NoteStore::Loaded NoteStore::read(const QString& path, qint64 maximumSize) {
    Loaded loaded;
    loaded.contents = FileAside::read(path, maximumSize);
    if (loaded.contents.found == FileAside::Found::read) {
        if (const std::optional<QList<Note>> decoded = NoteJson::decode(loaded.contents.data)) {
            loaded.notes = normalized(*decoded);
        }
        // The bytes are not kept: the notes are.
        loaded.contents.data.clear();
    }
    loaded.kept = SafeFileWriter::keptVersions(path, maximumSize);
    return loaded;
}

bool NoteStore::takeInOthers() {
    finishRead();
    // What waits to be written is joined with the file by the write that comes for it.
    if (hasUnsaved_) {
        return false;
    }
    const QList<Note> before = notes_;
    return catchUp(false) && notes_ != before;
}

bool NoteStore::catchUp(bool beforeWrite) {
    QList<Note> theirs;
    const FileCatchUp::Finding found = file_.look([&theirs](const QByteArray& data) {
        const std::optional<QList<Note>> decoded = NoteJson::decode(data);
        if (decoded) {
            theirs = normalized(*decoded);
        }
        return decoded.has_value();
    });
    if (found.step == FileCatchUp::Step::unchanged) {
        return true;
    }
    if (found.blocks()) {
        if (beforeWrite) {
            failWrite(found.errorNumber, found.why);
        }
        return false;
    }
    FileCatchUp::prepareJoin(found.step, base_, theirs);
    notes_ = joined(base_, notes_, theirs);
    base_ = theirs;
    file_.joined();
    return true;
}

QList<Note> NoteStore::joined(const QList<Note>& base, const QList<Note>& ours,
                              const QList<Note>& theirs) {
    int copies = 0;
    QList<Note> out = normalized(mergedById(
        base, ours, theirs, [](const Note& note) { return note.id; },
        [this, &copies](const Note& mine, const Note& other,
                        const Note* was) -> std::optional<Note> {
            // Their text is ours, or the one our edit grew from (they changed only its dates):
            // ours holds all there is.
            if (mine.text == other.text || (was && other.text == was->text)) {
                return std::nullopt;
            }
            // Said once for each note, however often both sides change it again.
            if (!announcedCopies_.contains(mine.id)) {
                announcedCopies_.insert(mine.id);
                ++copies;
            }
            return copyOfTheirs(other, others_);
        }));
    if (copies > 0) {
        qCWarning(Log::notes()).noquote()
            << (others_ == Others::sessions
                    ? QStringLiteral("Заметки изменены и здесь, и в другом сеансе: их текст "
                                     "сохранён отдельными заметками (%1)")
                    : QStringLiteral("Заметки изменены и здесь, и другой программой: её текст "
                                     "сохранён отдельными заметками (%1)"))
                   .arg(copies);
    }
    return out;
}

void NoteStore::failWrite(int errorNumber, const QString& why) {
    writeError_ = errorNumber;
    writeSubject_ = FileProblem::Subject::folder;
    // Retries that fail for the same cause are not logged again.
    if (loggedFailure_ == why) {
        return;
    }
    loggedFailure_ = why;
    qCCritical(Log::notes()).noquote() << QStringLiteral("Заметки не записаны: %1").arg(why);
}

bool NoteStore::write() {
    // A version another program puts in place meanwhile is taken in and the joined list written
    // again; one that keeps coming for every round leaves the list unsaved, for the retry.
    constexpr int rounds = 4;
    for (int round = 1;; ++round) {
        if (!catchUp(true)) {
            return false;
        }
        std::optional<QByteArray> data;
        if (!notes_.isEmpty()) {
            data = NoteJson::encode(notes_);
            if (!data) {
                failWrite(0, L10n::text(QStringLiteral("notes.write.dateNotFinite"),
                                        QStringLiteral("дата не конечное число")));
                return false;
            }
            if (data->size() > file_.maximumSize()) {
                failWrite(EFBIG, L10n::format(QStringLiteral("notes.write.tooLarge"),
                                              QStringLiteral("заметки занимают больше %1 байт"),
                                              {QString::number(file_.maximumSize())}));
                return false;
            }
        }
        const QList<Note> written = notes_;
        const SafeFileWriter::Result result =
            data ? file_.write(*data) : file_.clear(NoteJson::encode({}).value());
        // Replaced, and so in no file now: joined against the version it most likely grew from,
        // the one this write expected to replace.
        const bool replaced = result.replaced && takeInReplaced(*result.replaced);
        if (!result.ok) {
            if (result.changed && round < rounds) {
                continue;
            }
            if (result.changed) {
                failWrite(EAGAIN, result.error);
            } else if (data) {
                failWrite(result.errorNumber, result.error);
            } else {
                // Failures are not logged: the outcome reports them.
                writeError_ = result.errorNumber;
            }
            writeSubject_ = result.subject;
            return false;
        }
        writeError_ = 0;
        base_ = written;
        if (replaced && round < rounds) {
            continue;
        }
        if (replaced) {
            failWrite(EAGAIN, L10n::format(QStringLiteral("file.write.changed"),
                                           QStringLiteral("%1 изменился, пока его записывали"),
                                           {file_.path()}));
            return false;
        }
        file_.dropJoined();
        return true;
    }
}

bool NoteStore::takeInReplaced(const SafeFileWriter::Kept& kept) {
    QList<Note> theirs;
    const bool decoded = file_.takeKept(kept, [&theirs](const QByteArray& data) {
        const std::optional<QList<Note>> notes = NoteJson::decode(data);
        if (notes) {
            theirs = normalized(*notes);
        }
        return notes.has_value();
    });
    if (decoded) {
        notes_ = joined(base_, notes_, theirs);
    }
    return decoded;
}

QList<Note> NoteStore::normalized(const QList<Note>& notes) {
    QList<Note> kept;
    kept.reserve(notes.size());
    for (const Note& note : notes) {
        if (!isBlank(note.text)) {
            kept.append(note);
        }
    }
    const auto sort = [](QList<Note>& list) {
        std::stable_sort(list.begin(), list.end(), [](const Note& a, const Note& b) {
            if (a.updated != b.updated) {
                return a.updated > b.updated;
            }
            if (a.created != b.created) {
                return a.created > b.created;
            }
            return idText(a) < idText(b);
        });
    };
    sort(kept);
    bool movedApart = false;
    QList<Note> out = withIdsApart(
        kept, [](const Note& note) { return note.id; },
        [](const Note& a, const Note& b) { return a.text == b.text; },
        [&movedApart](const Note& note) {
            movedApart = true;
            Note apart = note;
            apart.id = QUuid::createUuidV5(note.id, note.text.toUtf8());
            return apart;
        });
    if (movedApart) {
        // Its new id may place it elsewhere among notes of its dates.
        sort(out);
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
