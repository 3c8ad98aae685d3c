#pragma once

// The files a program and its children opened, read from a tracer's record (strace -ff -y, one
// file per process), and how each was opened: judged (a name in a folder held open, no link
// followed at it) or another way (a whole path, which follows every link on the way and where
// the folders were never judged).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::test {

class OpenTrace {
public:
    struct Open {
        QByteArray call;   // open, openat, openat2, creat
        QByteArray folder; // the folder descriptor's path; empty for AT_FDCWD
        QByteArray name;   // as passed
        QByteArray flags;  // as the tracer wrote them: O_RDONLY|O_NOFOLLOW|...
        QByteArray path;   // the folder and name joined, cleaned
        bool opened = false;

        bool has(const char* flag) const;
        // Opened relative to a held folder, one name with no link followed at it (or the folder
        // itself, or its parent).
        bool judged() const;
        // A folder opened (to list it, to hold it, to change its mode), not a file.
        bool opensFolder() const;
        // Read, not made or written: a file whose contents the program takes.
        bool readsFile() const;
    };

    // The command that records every open of a program and its children into files
    // `prefix`.<pid>; the program and its arguments follow it.
    static QStringList tracer(const QString& prefix);
    static bool tracerExists();

    // Every open recorded in the files `prefix`.<pid>.
    static QList<Open> read(const QString& prefix);
    // One line of a record; none for a line that records no open.
    static std::optional<Open> parse(const QByteArray& line);
};

} // namespace quillmere::test
