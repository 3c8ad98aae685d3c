#pragma once

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/UnreadableFile.h"

#include <QString>

#include <optional>

namespace quillmere {

// Why the dictation history's file could not be read or written, in the interface language, from
// the system's error numbers: for the voice page, which says why it shows no history or why what
// it shows is not on disk.
class DictationFileProblem {
public:
    DictationFileProblem() = delete;

    // Why the file at `path` could not be opened: a link to it at fault (someone else's, or to
    // someone else's file, or going round), no permission, a file over the size that is read
    // (EFBIG, with that size), a folder in its place (EISDIR), else the system's own words.
    static QString readCause(int readError, const QString& path);
    // Why a write of the history failed: while its file stays in place unread, that, since
    // nothing is written over it; else the write's own cause, about the file or its folder.
    static QString writeCause(const FileProblem::Failure& write,
                              const std::optional<UnreadableFile>& unreadable);
};

} // namespace quillmere
