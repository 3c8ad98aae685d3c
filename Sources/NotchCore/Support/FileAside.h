#pragma once

#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/HeldFolder.h"

#include <QByteArray>
#include <QString>

#include <ctime>
#include <functional>
#include <optional>

namespace quillmere {

class InPlaceWriteWatch;

// The program's own data files, read as untrusted input. A file that is there but does not hold
// what it should is never overwritten: it is set aside under a fresh name beside it, so whatever
// it holds stays for the user to recover. A file that cannot be opened at all (no permission) is
// not damaged: it is left where it is, and nothing is written over it while it stays so.
// A file the user keeps elsewhere and links in (as dotfile managers do) is the file: it is read,
// stamped, set aside and written where the link leads, as long as the links, the file and the
// folder it lies in are the user's own. Another user's file is never read as the user's, nor
// replaced, whether or not it is reached through a link.
class FileAside {
public:
    FileAside() = delete;

    // What identifies one version of a file: a write through a new name and a rename gives a
    // new inode, any other change a new change time.
    struct Stamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // nanoseconds

        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // Where the file at `path` is: the end of the user's own links from it (itself when it is no
    // link; a link to nothing ends where the file would be made). The whole way is walked as
    // the kernel resolves it (PathWalk), links in the middle included. `errorNumber` is EPERM
    // when a link on the way, or the file (linked or not), is someone else's, or when a folder
    // on the way is not the user's to trust (FolderTrust), ELOOP when the links go round, and
    // else what the system said when a link could not be read; `finding` says which and where.
    struct Followed {
        QString path; // for people: `native` decoded, which may not name it exactly
        int errorNumber = 0;
        bool linked = false; // `path` was named through a link
        QByteArray native;   // the path byte for byte, as a link names it: what goes back to
                             // the system
        FolderTrust::Finding finding;
        // A folder on the way that is not there (nothing to read; a write cannot make it), and
        // the link that led there, when one did.
        QByteArray missing;
        QByteArray missingLink;
        QByteArray missingTarget;
        // The folder that holds `native`, held as the walk judged it, and the name in it: what
        // is read, written or moved there goes through these, never again by `native`. Empty
        // when the walk did not come through, or the path ends in a folder.
        HeldFolder folder;
        QByteArray name;
    };
    static Followed follow(const QString& path);

    // The stamp of what is at `path` now (through the user's own links); a path that cannot be
    // examined, or leads to someone else's file, has no stamp.
    static std::optional<Stamp> stampOf(const QString& path);
    // Whether what is at `path` is still the version `seen` (none: not known, so not).
    static bool isStill(const QString& path, const std::optional<Stamp>& seen);

    // `unopenable`: there, but not to be read now and not damaged either: the system would not
    // let it be opened or read (no permission, an input error), a folder stands in its place
    // (EISDIR), or the file is larger than the bound (EFBIG); `unreadable`: opened, but not a
    // plain file or folder (a pipe, a socket).
    enum class Found { missing, read, unopenable, unreadable };
    struct Contents {
        Found found = Found::missing;
        QByteArray data;     // when read
        int errorNumber = 0; // when unopenable: the system's reason
        Stamp stamp;         // when read: the version that was read
    };

    // Reads a plain file of at most `maximumSize` bytes, through the user's own links. A pipe
    // (which would block the read) or anything else that is no file or folder is unreadable; a
    // folder, a larger file, a file the system will not open or read, and a link or file of
    // someone else's (EPERM) is unopenable; only nothing at all is missing.
    static Contents read(const QString& path, qint64 maximumSize);
    // The same for the entry `name` in the folder at `folder`, not followed if it is a link.
    static Contents readAt(int folder, const QByteArray& name, qint64 maximumSize);

    // The stamp of the entry `name` in the folder at `folder` (a link not followed; nothing there:
    // a stamp that does not exist), and of an open file; none when it cannot be examined.
    static std::optional<Stamp> stampAt(int folder, const QByteArray& name);
    static std::optional<Stamp> stampOfOpen(int descriptor);
    // The stamp of the open file `descriptor` while it still holds what a writer made there:
    // `contents`, last modified at `modified`. Times alone do not tell another program's write in
    // place (a clock's tick may be coarser than the moment between them, and `cp -p` sets them
    // back): `watch`, begun before the file could be reached by its name, tells it without a
    // read; where it cannot (no watch, events lost), the bytes are read back and compared. None
    // when it holds anything else.
    static std::optional<Stamp> stampWhileHolding(int descriptor, const struct timespec& modified,
                                                  const QByteArray& contents,
                                                  const InPlaceWriteWatch& watch);
    // Whether two stamps are of one version, whatever was renamed since: a rename sets the change
    // time of the file it moves, so only the change time is not compared.
    static bool sameVersion(const Stamp& one, const Stamp& other);

    // Something is at the path, whatever it is (links not followed).
    static bool exists(const QString& path);

    // Moves a file to a new name in the same folder; false with a reason when it cannot.
    using Mover = std::function<bool(const QString& from, const QString& to, QString* error)>;
    // A rename that never replaces what is at `to`: a fresh name should be free, and if it is
    // not, the file already there is not ours to lose.
    static bool rename(const QString& from, const QString& to, QString* error);

    // "<stem>-damaged-<UUID>.json" beside "<stem>.json" (the file's own suffix, ".ini" for
    // "<stem>.ini"), the UUID upper-case.
    static QString freshPath(const QString& path);
    // Moves `path` to a fresh name (through `mover`, none renames) and makes the new name last;
    // the new path, or none with the reason in `error`. A file reached through the user's links
    // is moved beside itself, where it lies: the link stays, and the next write makes a new file
    // where it leads.
    static std::optional<QString> setAside(const QString& path, const Mover& mover, QString* error);
    // The same for the version kept beside the file at `path` under the name `name` (in the
    // folder where the user's links from `path` lead): it goes to a damaged file's fresh name.
    static std::optional<QString> setKeptAside(const QString& path, const QByteArray& name,
                                               const Mover& mover, QString* error);
};

} // namespace quillmere
