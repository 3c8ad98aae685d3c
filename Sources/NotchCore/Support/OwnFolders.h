#pragma once

#include <QString>
#include <QStringList>

namespace quillmere {

// The program's own folders (data, configuration, cache) and the folders it makes below them.
// Making a folder deep inside one of them checks that one first: a data folder that is a link to
// another user's folder gets nothing made in it, as AppFolders::ensurePrivateFolder refuses that
// folder itself. Qt Core alone, so the helper programs build it in too.
class OwnFolders {
public:
    // $XDG_DATA_HOME/Quillmere, $XDG_CONFIG_HOME/Quillmere and $XDG_CACHE_HOME/Quillmere (with
    // their defaults under the home), not created here.
    static QStringList bases();

    // The one of `bases()` that holds `path` (or is it); empty when none does.
    static QString baseOf(const QString& path);

    // Makes `path` a private folder as AppFolders::ensurePrivateFolder does; when it lies in one
    // of the program's own folders, that folder and every folder between it and `path` go first,
    // each through the same check (the user's own link to the user's own folder is followed,
    // anyone else's folder or link refused). False with errno set at the first that fails:
    // EPERM for someone else's folder or link, ENOENT for a link to nothing, ELOOP for a link
    // that leads round in a circle.
    static bool ensure(const QString& path);

    // Whether waiting may mend `errorNumber` from `ensure` or a write below it: a full or
    // read-only disk, missing rights, a file in a folder's place, an I/O error. Someone else's
    // folder, a link to nothing or a loop stay as they are until the user changes them.
    static bool mendsByWaiting(int errorNumber);
};

} // namespace quillmere
