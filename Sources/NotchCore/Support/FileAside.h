#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

// The program's own data files, read as untrusted input. A file that is there but does not hold
// what it should is never overwritten: it is set aside under a fresh name beside it, so whatever
// it holds stays for the user to recover. A file that cannot be opened at all (no permission) is
// not damaged: it is left where it is, and nothing is written over it while it stays so.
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
    // The stamp of what is at `path` now (links not followed); a path that cannot be examined
    // has no stamp.
    static std::optional<Stamp> stampOf(const QString& path);
    // Whether what is at `path` is still the version `seen` (none: not known, so not).
    static bool isStill(const QString& path, const std::optional<Stamp>& seen);
    // The version just written at `path`, `size` bytes, as far as one look can tell: a file of
    // another size is someone else's, written in between, and has no stamp here.
    static std::optional<Stamp> stampOfWritten(const QString& path, qint64 size);

    // `unopenable`: there, but the system would not let it be opened or read (no permission, an
    // input error); `unreadable`: opened, but not a plain file or over the bound.
    enum class Found { missing, read, unopenable, unreadable };
    struct Contents {
        Found found = Found::missing;
        QByteArray data;     // when read
        int errorNumber = 0; // when unopenable: the system's reason
        Stamp stamp;         // when read: the version that was read
    };

    // Reads a plain file of at most `maximumSize` bytes. Anything else at the path (a link, a
    // folder, a pipe, which would block the read) and a larger file is unreadable; a file the
    // system will not open or read is unopenable; only nothing at all is missing.
    static Contents read(const QString& path, qint64 maximumSize);

    // Something is at the path, whatever it is (links not followed).
    static bool exists(const QString& path);

    // Moves a file to a new name in the same folder; false with a reason when it cannot.
    using Mover = std::function<bool(const QString& from, const QString& to, QString* error)>;
    // A rename that never replaces what is at `to`: a fresh name should be free, and if it is
    // not, the file already there is not ours to lose.
    static bool rename(const QString& from, const QString& to, QString* error);

    // "<stem>-damaged-<UUID>.json" beside "<stem>.json", the UUID upper-case.
    static QString freshPath(const QString& path);
    // Moves `path` to a fresh name (through `mover`, none renames) and makes the new name last;
    // the new path, or none with the reason in `error`.
    static std::optional<QString> setAside(const QString& path, const Mover& mover, QString* error);
};

} // namespace quillmere
