#pragma once

#include "NotchCore/Notes/Note.h"

#include <QList>

namespace quillmere {

// The notes store's list rules, pure functions from one list to the next, so that the model can
// apply them to its own copy.
class NoteStore {
public:
    // Blank notes dropped (text empty once white space and line breaks are trimmed), the rest
    // sorted by `updated` newest first, then `created` newest first, then the upper-case id text;
    // of several notes with one id only the first in that order stays.
    static QList<Note> normalized(const QList<Note>& notes);
    // `notes` unchanged when a note with the id of `note` is in it; otherwise the list with the
    // note appended, normalized.
    static QList<Note> restored(const Note& note, const QList<Note>& notes);
};

} // namespace quillmere
