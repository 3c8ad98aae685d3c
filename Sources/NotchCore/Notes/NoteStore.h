#pragma once

#include "NotchCore/Notes/Note.h"
#include "NotchCore/Notes/NoteStorage.h"
#include "NotchCore/Support/FileAside.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

// The user's notes: the list in memory and notes.json in the application folder. Every change is
// written at once, whole and durably; a failed write leaves the change in memory, marks the store
// unsaved, and the next write of any change (or `retry`) writes the whole list again. An
// unreadable file is set aside under a fresh name and the store starts empty; while it cannot be
// set aside it stays where it is and every write fails, so it is never overwritten. A byte that
// is not UTF-8 inside a note's text costs that character only. Main thread only.
class NoteStore final : public NoteStorage {
public:
    // Nothing larger is read (it counts as unreadable) or written (a failed write).
    static constexpr qint64 maximumFileSize = qint64(64) * 1024 * 1024;

    // Moves a file to a new name in the same folder; false with a reason when it cannot.
    using Mover = FileAside::Mover;

    // `directory`: the folder of notes.json; none means the application folder. Creates the
    // folder (0700) and reads the file once. `mover` sets an unreadable file aside; none renames.
    // `maximumSize` bounds the file both ways.
    explicit NoteStore(const std::optional<QString>& directory = std::nullopt, Mover mover = {},
                       qint64 maximumSize = maximumFileSize);

    QList<Note> notes() const override { return notes_; }
    bool hasUnsaved() const override { return hasUnsaved_; }
    std::optional<Note> note(const QUuid& id) const override;
    Outcome put(const QUuid& id, const QString& text, Date at) override;
    // Deletes the note.
    Outcome remove(const QUuid& id);
    Outcome restore(const Note& note) override;
    Outcome retry() override;

    QString filePath() const { return filePath_; }
    std::optional<QString> unreadableFile() const override { return unreadableFile_; }

    // Blank notes dropped (text empty once white space and line breaks are trimmed), the rest
    // sorted by `updated` newest first, then `created` newest first, then the upper-case id text;
    // of several notes with one id only the first in that order stays.
    static QList<Note> normalized(const QList<Note>& notes);
    // The list after creating, changing or (for a blank text) deleting the note `id`. A deletion
    // keeps the order of the rest; an unchanged text changes nothing, `updated` included.
    static QList<Note> put(const QUuid& id, const QString& text, Date at, const QList<Note>& notes);
    // `notes` unchanged when a note with the id of `note` is in it; otherwise the list with the
    // note appended, normalized.
    static QList<Note> restored(const Note& note, const QList<Note>& notes);

private:
    Outcome apply(const QList<Note>& next);
    Outcome writeNow();
    QList<Note> read();
    // Moves notes.json aside; false (logged) when it cannot.
    bool setAside();
    bool write(const QList<Note>& notes);

    QString filePath_;
    Mover mover_;
    qint64 maximumSize_;
    QList<Note> notes_;
    bool hasUnsaved_ = false;
    // An unreadable notes.json could not be set aside and is still in place.
    bool damagedInPlace_ = false;
    std::optional<QString> unreadableFile_;
};

} // namespace quillmere
