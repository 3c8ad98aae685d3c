#pragma once

#include "NotchCore/Notes/NoteStorage.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere {

// The single note editor window, over a write callback and a text lookup. The lookup gives a
// note's text as stored now, with what another program or session saved since; the editor asks
// it at each open, when told the stored notes changed and, while its window is open, from time to
// time. Each write names the stored text the edit grew from (`NoteStorage::putEdited`).
class NoteEditor {
public:
    using Write = std::function<NoteStorage::Outcome(const QUuid& id, const QString& text,
                                                     const QString& base)>;
    using Text = std::function<std::optional<QString>(const QUuid&)>;

    virtual ~NoteEditor() = default;
    // None: a new note.
    virtual void open(const std::optional<QUuid>& id) = 0;
    // Drops the unsaved edits of that note and closes the window.
    virtual void discard(const QUuid& id) = 0;
    // Writes unsaved edits now.
    virtual void flush() = 0;
    // Closes the window, writing unsaved edits.
    virtual void close() = 0;
    // The stored notes took in another program's write: an open note without unsaved edits
    // shows its stored text now.
    virtual void storedChanged() {}
    // The last failed note write (error number 0: none given; about the file or its folder)
    // and the system's error number for the notes file while it cannot be read, which the unsaved
    // banner names as the cause.
    virtual void setWriteError(const FileProblem::Failure& write, int readError) {
        (void)write;
        (void)readError;
    }
};

} // namespace quillmere
