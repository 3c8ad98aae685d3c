#pragma once

#include "NotchCore/Support/FileProblem.h"

#include <QString>

namespace quillmere {

// The cause the notes page and the editor name when the notes file could not be read or written,
// in the interface language, from the system's error numbers.
class NoteFileProblem {
public:
    NoteFileProblem() = delete;

    // Why the notes file at `path` could not be read: a link to it at fault (someone else's, or
    // to someone else's file, or going round), no permission, a file over the size that is read
    // (EFBIG, with that size), a folder in its place (EISDIR), else the system's own words.
    static QString readCause(int readError, const QString& path = {});
    // Why a note write failed: while the notes file cannot be read (`readError` not 0), that,
    // since it is never written over; else the write's own cause, about the file or its folder
    // (FileProblem::reason).
    static QString writeCause(const FileProblem::Failure& write, int readError);
    static QString writeCause(int writeError, int readError);
};

} // namespace quillmere
