#pragma once

#include "NotchCore/Notes/Note.h"
#include "NotchCore/Support/Date.h"
#include "NotchCore/Support/FileProblem.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

#include <optional>

namespace quillmere {

// The notes file as the application shell uses it.
class NoteStorage {
public:
    enum class Outcome { unchanged, saved, failed };

    virtual ~NoteStorage() = default;

    virtual QList<Note> notes() const = 0;
    // An earlier write failed.
    virtual bool hasUnsaved() const = 0;
    virtual std::optional<Note> note(const QUuid& id) const = 0;
    // Creates, replaces or, for blank text, deletes a note.
    virtual Outcome put(const QUuid& id, const QString& text, Date at) = 0;
    // The same for a text edited from `base`, the note's text as the editor last had it from the
    // store (empty for a note it did not hold). Where the stored text is no longer `base` (another
    // program's write came in meanwhile), neither change is lost: they are joined as a write
    // that finds the file changed joins them.
    virtual Outcome putEdited(const QUuid& id, const QString& text, const QString& base,
                              Date at) = 0;
    // Puts a removed note back unless its id exists.
    virtual Outcome restore(const Note& note) = 0;
    // Writes the whole list again after a failed write; unchanged when nothing is unsaved.
    virtual Outcome retry() = 0;
    // Takes in what another session wrote to the notes file since this store last read or wrote
    // it, unless a change here still waits to be written (its write joins it); true when the
    // notes changed. Nothing is written.
    virtual bool takeInOthers() { return false; }
    // Calls `done` on this thread after each retry the store makes by itself while a write has
    // failed, so that what shows the notes can show the outcome.
    virtual void whenRetried(std::function<void()> done) { (void)done; }
    // Where the notes file that could not be read is kept (set aside, or still in place); none
    // when it was read or there was none.
    virtual std::optional<QString> unreadableFile() const = 0;
    // `unreadableFile` is a damaged file this store set aside under a new name.
    virtual bool unreadableSetAside() const { return false; }
    // What was set aside is another program's version that a write replaced, not the notes file
    // as it was.
    virtual bool unreadableWasOthersVersion() const { return false; }
    // While the notes file cannot be opened and stays in place unread: the system's error
    // number for it; 0 otherwise (a damaged file is not this).
    virtual int readError() const { return 0; }
    // The system's error number for the last write when it failed; 0 after a good one, or when
    // the failure gave none.
    virtual int writeError() const { return 0; }
    // The same failure with what it was about (the file or its folder) and the file's path.
    virtual FileProblem::Failure writeFailure() const {
        return {writeError(), FileProblem::Subject::folder, {}};
    }

    // Calls `ready` on this thread once the notes file has been read: at once when it has, else
    // from the event loop. Until then every other call waits for the read.
    virtual void whenRead(std::function<void()> ready) { ready(); }
};

} // namespace quillmere
