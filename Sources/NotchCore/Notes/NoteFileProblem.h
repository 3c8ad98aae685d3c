#pragma once

#include <QString>

namespace quillmere {

// The cause the notes page and the editor name when the notes file could not be read or written,
// in the interface language, from the system's error numbers.
class NoteFileProblem {
public:
    NoteFileProblem() = delete;

    // Why the notes file could not be read: no permission, else the system's own words.
    static QString readCause(int readError);
    // Why a note write failed: while the notes file cannot be read (`readError` not 0), that,
    // since it is never written over; else the write's own cause (FileProblem::reason).
    static QString writeCause(int writeError, int readError);
};

} // namespace quillmere
