#pragma once

#include "NotchCore/Notes/Note.h"
#include "NotchCore/Notes/NoteStorage.h"
#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileCatchUp.h"
#include "NotchCore/Support/WriteRetry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

// The user's notes: the list in memory and notes.json in the application folder. Every change is
// written at once, whole and durably; a failed write leaves the change in memory, marks the store
// unsaved, and the next write of any change (or `retry`) writes the whole list again. While unsaved
// the store also retries by itself on the scheduler, 2 s after the failure and then twice as long
// each time up to a minute, so that a list left on a full disk reaches the file once there is room.
// Another program may have written the file since the store last read or wrote it (a second
// instance where the data folder cannot be locked): every write first looks whether the file
// changed and, if it did, joins its notes with the store's note by note against the version last
// seen, so that neither side's changes are lost; the list in memory is the joined one afterwards.
// A note both sides changed keeps the store's text in place and the other's as a note of its own,
// whose first line says it is a copy from another program, or from another session where one may
// share the file (logged once for each note). `takeInOthers` joins the other's writes without
// writing, so that an open editor can show them. An edit made from a text the store no longer
// holds (`putEdited`: the editor had not yet shown what another program wrote) is joined the same
// way, so that what the other wrote is never lost, whenever it came. A write replaces only the
// version it last read or wrote: one put in place just before it is handed back by the writer,
// joined and written again (`SafeFileWriter::Steps::keepUnread`); one a write cut off left is
// joined at the next start.
// A file that opens but does not hold notes is set aside under a fresh name and the store starts
// empty; while it cannot be set aside it stays where it is and every write fails, so it is never
// overwritten. A file the system will not let the store read (no permission), a file larger than
// the store reads and a folder in the file's place are not damaged: each stays where it is,
// untouched, and every write fails until it can be read and joined. A byte
// that is not UTF-8 inside a note's text costs that character only. The file is read on a thread
// of its own, so that a long list does not hold up the start; the store is otherwise used from
// the thread that made it, which needs an event loop for `whenRead`.
class NoteStore final : public NoteStorage {
public:
    // Nothing larger is read (such a file stays in place unread, EFBIG) or written (a failed
    // write).
    static constexpr qint64 maximumFileSize = qint64(64) * 1024 * 1024;

    // Moves a file to a new name in the same folder; false with a reason when it cannot.
    using Mover = FileAside::Mover;

    // Who besides this store may write the file: other programs only (this instance holds the
    // data folder), or another session of this one as well (the folder could not be locked). The
    // copy kept of a note both changed is named for them.
    enum class Others { programs, sessions };

    // `directory`: the folder of notes.json; none means the application folder. Creates the
    // folder (0700) and reads the file once. `mover` sets an unreadable file aside; none renames.
    // `maximumSize` bounds the file both ways. Retries go through `scheduler` (by default the event
    // loop's, once there is one); it must outlive the store, as must `renames` (none: the
    // system's).
    explicit NoteStore(const std::optional<QString>& directory = std::nullopt, Mover mover = {},
                       qint64 maximumSize = maximumFileSize, Scheduler* scheduler = nullptr,
                       Others others = Others::programs, FileRenameCalls* renames = nullptr);
    ~NoteStore() override;

    QList<Note> notes() const override;
    bool hasUnsaved() const override;
    std::optional<Note> note(const QUuid& id) const override;
    Outcome put(const QUuid& id, const QString& text, Date at) override;
    Outcome putEdited(const QUuid& id, const QString& text, const QString& base, Date at) override;
    // Deletes the note.
    Outcome remove(const QUuid& id);
    Outcome restore(const Note& note) override;
    Outcome retry() override;
    bool takeInOthers() override;
    void whenRetried(std::function<void()> done) override { whenRetried_ = std::move(done); }

    QString filePath() const { return file_.path(); }
    std::optional<QString> unreadableFile() const override;
    bool unreadableWasOthersVersion() const override;
    bool unreadableSetAside() const override;
    int readError() const override;
    int writeError() const override;
    FileProblem::Failure writeFailure() const override;
    void whenRead(std::function<void()> ready) override;

    // Blank notes dropped (text empty once white space and line breaks are trimmed), the rest
    // sorted by `updated` newest first, then `created` newest first, then the upper-case id text;
    // of several notes with one id the first in that order keeps it, and each later one with a
    // text of its own stays under a new id made from its id and text (`withIdsApart`).
    static QList<Note> normalized(const QList<Note>& notes);
    // The list after creating, changing or (for a blank text) deleting the note `id`. A deletion
    // keeps the order of the rest; an unchanged text changes nothing, `updated` included.
    static QList<Note> put(const QUuid& id, const QString& text, Date at, const QList<Note>& notes);
    // `notes` unchanged when a note with the id of `note` is in it; otherwise the list with the
    // note appended, normalized.
    static QList<Note> restored(const Note& note, const QList<Note>& notes);

private:
    // What a read of the file found, and its notes when they decoded (normalized).
    struct Loaded {
        FileAside::Contents contents;
        std::optional<QList<Note>> notes;
        // Another program's versions left kept beside the file by a write cut off.
        QList<SafeFileWriter::Kept> kept;
    };

    Outcome apply(const QList<Note>& next);
    // Joins `ours`, grown from `base`, with `theirs` note by note (`mergedById`): a note both
    // changed keeps ours in place and theirs as a copy, said in the log once for each note.
    QList<Note> joined(const QList<Note>& base, const QList<Note>& ours, const QList<Note>& theirs);
    Outcome writeNow();
    static Loaded read(const QString& path, qint64 maximumSize);
    // Takes up the read once it has ended, waiting for it if need be.
    void finishRead();
    // Joins what another program wrote since the store last read or wrote the file into the
    // list; false when the file must not be written over (before a write: logged, `writeError_`
    // set).
    bool catchUp(bool beforeWrite);
    void failWrite(int errorNumber, const QString& why);
    bool write();
    // Joins another program's version that a write replaced into the list; false when it did
    // not decode (then set aside).
    bool takeInReplaced(const SafeFileWriter::Kept& kept);
    // The retry on the scheduler while unsaved, stopped once written.
    void retryLater();

    FileCatchUp file_;
    const Others others_;
    QList<Note> notes_;
    // The notes of the file's version in `file_.seen`: what the store last read or wrote.
    QList<Note> base_;
    bool hasUnsaved_ = false;
    // The notes whose copy from another program or session has been said in the log.
    QSet<QUuid> announcedCopies_;
    int writeError_ = 0;
    FileProblem::Subject writeSubject_ = FileProblem::Subject::folder;
    // The cause of the last failed write logged, so that retries do not repeat it.
    std::optional<QString> loggedFailure_;
    WriteRetry retry_;
    std::function<void()> whenRetried_;
    std::future<Loaded> reading_;
    std::vector<std::function<void()>> whenRead_;
    // Receives the end of the read on this thread; gone with the store.
    std::unique_ptr<QObject> readEnd_;
};

} // namespace quillmere
