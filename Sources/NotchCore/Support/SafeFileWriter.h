#pragma once

#include <QByteArray>
#include <QString>

namespace quillmere {

// Writes a file of user content atomically: the new contents replace the old in one step, the
// file is readable by its owner only (0600 before it becomes visible) and its folder is 0700.
// Success means durable: the contents are synced before the replace and the folder after it, so
// a crash or power loss right after a reported success cannot bring back the old file.
class SafeFileWriter {
public:
    struct Result {
        bool ok = false;
        QString error;       // why it failed, for the log; empty on success
        int errorNumber = 0; // the system's errno for the failure, 0 when none was given
    };

    // Where the file goes: a folder of the program's own, made 0700 (and refused when it is a
    // link or someone else's), or a folder the desktop shares with other programs, used as it
    // is and made (0700) only when missing.
    enum class Folder { makePrivate, keep };

    static Result write(const QString& path, const QByteArray& contents,
                        Folder folder = Folder::makePrivate);

    // Removes the temporary files that writes of `path` cut off by a crash left beside it: regular
    // files of ours named after it with a dot and six letters ("notes.json.AbCdEf"). Returns how
    // many went.
    static int removeLeftovers(const QString& path);

    // Removes the file at `path` (nothing there is fine) and syncs its folder, so the removal
    // lasts. Fails when something is still at `path` afterwards.
    static Result remove(const QString& path);

    // Syncs a folder's entries (created, renamed, removed names) to disk. A file system that
    // cannot sync folders counts as done.
    static Result syncFolder(const QString& folder);
};

} // namespace quillmere
