#pragma once

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

namespace quillmere {

// Whether the folders on the way to a file of the user's are the user's to trust: whoever may
// rename or remove a name in a folder may swap everything below it. Each folder must belong to
// the user or to root and be writable by no one else, unless it is sticky (others may not move
// names they do not own there) or the group that may write is the user's own private group.
// From the home down for the user's folders (a home that is a link, or on another mount, and the
// system's folders above it are not looked at); from the root of the file system for a folder
// elsewhere. Paths are bytes, as the file system has them. Qt Core alone, so the helper programs
// build it in too.
class FolderTrust {
public:
    enum class Fault {
        none,
        othersFolder, // a folder of someone other than the user or root
        openFolder,   // a folder others may write in
        othersLink,   // a link of someone else's
        linkMissing,  // a link to nothing
        linkLoop,     // links that lead round in a circle
        notFolder,    // something else stands where a folder should be
        system,       // the system would not say (`errorNumber`)
    };

    // What is wrong on the way, and where: `at` is the folder or link at fault; when it was
    // reached through a link of the user's, `link` is that link and `target` where it leads.
    struct Finding {
        Fault fault = Fault::none;
        QByteArray at;
        QByteArray link;
        QByteArray target;
        int errorNumber = 0; // EPERM, ENOENT, ELOOP, ENOTDIR, or the system's own

        explicit operator bool() const { return fault != Fault::none; }
    };

    // Whether a folder with these attributes may hold the user's names.
    static bool trusted(const struct stat& info);

    // Checks the existing folder `folder` (links resolved) and each folder above it, up to the
    // home or else the root.
    static Finding above(const QByteArray& folder);

    // Checks every folder from the home (when `folder` lies in it) or else from the nearest
    // existing folder above `folder` (and those above that, as `above` does), down to `folder`
    // itself. A link of the user's on the way is followed, and where it leads is checked with
    // `above`. With `make`, a missing folder is made (0755) once the one it goes in is checked;
    // without, a missing folder ends the walk in order.
    static Finding walk(const QByteArray& folder, bool make);

    // The home, as $HOME names it (else the password database), cleaned.
    static QByteArray home();

    // `path` made absolute, without "." or ".." parts or doubled slashes, byte for byte.
    static QByteArray clean(const QByteArray& path);
    // The folder `path` lies in ("/" for a name at the top).
    static QByteArray parentOf(const QByteArray& path);
};

} // namespace quillmere
