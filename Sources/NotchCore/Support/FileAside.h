#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

// The program's own data files, read as untrusted input. A file that is there but cannot be read
// is never overwritten: it is set aside under a fresh name beside it, so whatever it holds stays
// for the user to recover.
class FileAside {
public:
    FileAside() = delete;

    enum class Found { missing, read, unreadable };
    struct Contents {
        Found found = Found::missing;
        QByteArray data; // when read
    };

    // Reads a plain file of at most `maximumSize` bytes. Anything else at the path (a link, a
    // folder, a pipe, which would block the read), a file that cannot be opened and a larger one
    // is unreadable; only nothing at all is missing.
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
