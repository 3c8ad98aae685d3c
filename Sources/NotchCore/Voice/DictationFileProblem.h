#pragma once

#include <QString>

namespace quillmere {

// Why the dictation history's file could not be read, in the interface language, from the
// system's error number: for the voice page, which says why it shows no history.
class DictationFileProblem {
public:
    DictationFileProblem() = delete;

    // Why the file at `path` could not be opened: a link to it at fault (someone else's, or to
    // someone else's file, or going round), no permission, a file over the size that is read
    // (EFBIG, with that size), a folder in its place (EISDIR), else the system's own words.
    static QString readCause(int readError, const QString& path);
};

} // namespace quillmere
