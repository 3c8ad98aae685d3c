#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// Where the application keeps its files.
class AppFolders {
public:
    // $XDG_DATA_HOME/Quillmere, or ~/.local/share/Quillmere; not created here.
    static QString applicationFolder();

    // A folder only this user can enter, for temporary folders: $XDG_RUNTIME_DIR/Quillmere when the
    // runtime folder exists, else `sharedPlaceFolder()`. It is created with mode 0700 and checked
    // to be a folder owned by us; in /tmp, where anybody can make names, a link there is refused.
    // Where another user holds that name (her folder or link), `Temporary` in the private cache
    // folder takes its place, so the user is not kept out of his temporaries for good. nullopt
    // when none can be ensured.
    static std::optional<QString> privateTemporaryFolder();
    // The user's folder in the shared temporary folder: quillmere-<uid> in $TMPDIR (when it names
    // an absolute path), else in /tmp.
    static QString sharedPlaceFolder();

    // $XDG_CACHE_HOME/Quillmere (default ~/.cache/Quillmere), created with mode 0700 and checked
    // like the temporary folder: for work files too large for the in-memory runtime folder, such
    // as shelf archives. nullopt when it cannot be ensured.
    static std::optional<QString> privateCacheFolder();

    // Creates `path` (0700) and its missing parents (0755), or takes group and other rights from
    // the folder there (a right the owner took away is never given back; the setgid and sticky
    // bits stay). A symbolic link of ours to a folder of ours is followed: the user moved the
    // folder and linked it back. Every folder on the way, from the home down, and the folder a
    // link of ours leads into, is checked first as FolderTrust does. False, with errno set, when
    // it cannot, or when the folder, the link, or a folder on the way is someone else's (EPERM).
    static bool ensurePrivateFolder(const QString& path);

    // The same for a name in a place where anybody can make names (a shared /tmp): there no link
    // is followed, not even one of ours.
    static bool ensureFolderInSharedPlace(const QString& path);

    // Removes a file or a folder tree without following symbolic links: a link is removed, never
    // what it points to. The way to it is walked first (FolderTrust): through a folder or link that
    // is not the user's, nothing is removed (false, errno EPERM). True when nothing is left at
    // `path`.
    static bool removeTree(const QString& path);
};

} // namespace quillmere
