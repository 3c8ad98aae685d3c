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
    // runtime folder exists, else /tmp/quillmere-<uid>. It is created with mode 0700 and checked to
    // be a real folder owned by us; nullopt when that cannot be ensured.
    static std::optional<QString> privateTemporaryFolder();

    // $XDG_CACHE_HOME/Quillmere (default ~/.cache/Quillmere), created with mode 0700 and checked
    // like the temporary folder: for work files too large for the in-memory runtime folder, such
    // as shelf archives. nullopt when it cannot be ensured.
    static std::optional<QString> privateCacheFolder();

    // Creates `path` and its missing parents, and sets `path` itself to 0700. False when it
    // cannot, or when `path` is a symbolic link or not ours.
    static bool ensurePrivateFolder(const QString& path);

    // Removes a file or a folder tree without following symbolic links: a link is removed, never
    // what it points to. True when nothing is left at `path`.
    static bool removeTree(const QString& path);
};

} // namespace quillmere
