#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

namespace quillmere {

class Accounts;

// Whether the folders on the way to a file of the user's are the user's to trust: whoever may
// rename or remove a name in a folder may swap everything below it. Each folder must belong to
// the user or to root and be writable by no one else, unless it is sticky (others may not move
// names they do not own there) or the group that may write is the user's own private group (no
// other user has it, as a member or as their primary group). A POSIX access list is judged as the
// mode is: a user it names with write (within its mask) must be the user or root, a group it
// names with write a private one. Each link on the way must be the user's or root's. The path is
// walked as written, one name at a time, links in the middle included (PathWalk): from the home
// down for a path in the home (a home that is a link, or on another mount, and the system's
// folders above it are not looked at); from the root of the file system for a path elsewhere and
// for a link that leads elsewhere. Paths are bytes, as the file system has them. Qt Core alone,
// so the helper programs build it in too.
class FolderTrust {
public:
    enum class Fault {
        none,
        othersFolder, // a folder of someone other than the user or root
        openFolder,   // a folder others may write in
        othersLink,   // a link of someone else's
        othersFile,   // the file itself is someone else's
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
        int errorNumber = 0;     // EPERM, ENOENT, ELOOP, ENOTDIR, or the system's own
        uid_t owner = uid_t(-1); // whose folder, link or file it is, when that is the fault

        explicit operator bool() const { return fault != Fault::none; }
    };

    // Whether a folder with these attributes and this access list (its
    // "system.posix_acl_access" attribute in the system's form; empty when it has none) may
    // hold the user's names.
    static bool trusted(const struct stat& info, const QByteArray& accessList,
                        const Accounts& accounts);
    // The access list of the folder open at `descriptor` (an O_PATH one too), in the system's
    // form; empty when it has none or the file system keeps none.
    static QByteArray accessListOf(int descriptor);

    // Checks the existing folder `folder` and the way to it, as `walk` does; a folder that is
    // not there is a fault of its own (system, ENOENT, at the first missing one).
    static Finding above(const QByteArray& folder);

    // Checks every folder and link on the way to `folder`, and `folder` itself, from the home
    // (when `folder` lies in it) or else from the root; where a link leads is walked the same
    // way, and a link to nothing is a fault. With `make`, a missing folder is made (0755) once
    // the one it goes in is checked (never where a link leads); without, a missing folder ends
    // the walk in order.
    static Finding walk(const QByteArray& folder, bool make);
    static Finding walk(const QByteArray& folder, bool make, const Accounts& accounts);

    // The fault in words for the log, with the path it is about and whose it is, by login name
    // where the system has one ("папка /x принадлежит пользователю nobody"); empty for none.
    static QString describe(const Finding& finding);

    // The home, as $HOME names it (else the password database), cleaned.
    static QByteArray home();

    // `path` made absolute, without "." or ".." parts or doubled slashes, byte for byte.
    static QByteArray clean(const QByteArray& path);
    // The folder `path` lies in ("/" for a name at the top).
    static QByteArray parentOf(const QByteArray& path);
};

} // namespace quillmere
