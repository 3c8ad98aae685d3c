#pragma once

// The names a program and its children opened or changed, read from a tracer's record (strace -f
// -y, one file for all processes, in order), and how each was reached: judged (a name in a folder
// held open by the walk, no link followed at it) or another way (a whole path, which follows
// every link on the way and where the folders were never judged; a name in a folder that was
// itself opened by path; a descriptor's file reopened through /proc/self/fd when that descriptor
// was no judged open of a file). The descriptors of every process are followed through opens,
// duplicates, closes and the clones that share or copy them, so a folder descriptor is known by
// how it was opened.
#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::test {

class OpenTrace {
public:
    struct Open {
        QByteArray call;   // open, openat, openat2, creat, or a call that changes a name
        QByteArray folder; // the folder descriptor's path; empty for AT_FDCWD
        QByteArray name;   // as passed
        QByteArray flags;  // as the tracer wrote them: O_RDONLY|O_NOFOLLOW|...
        QByteArray path;   // what was reached: the file opened, else the folder and name joined
        bool opened = false;
        // Not an open: a call that makes, renames, removes, links, changes or reads a link at
        // a name (rename, unlink, mkdir, readlink, chmod, ...).
        bool changes = false;
        // The folder descriptor is one the walk holds: opened from "/" or the home, then one
        // name at a time without following a link.
        bool walkedFolder = false;
        // Opened through /proc/self/fd/N: whether N was a judged open of a file (not O_PATH),
        // and how N was opened, for the message.
        std::optional<bool> throughDescriptor;
        QByteArray descriptorOrigin;

        bool has(const char* flag) const;
        // Reached as the user's own: a name in a walked folder, one name with no link followed
        // at it (or the folder itself, or its parent); through /proc/self/fd, a descriptor that
        // was so opened as a file.
        bool judged() const;
        // A folder opened (to list it, to hold it, to change its mode), not a file.
        bool opensFolder() const;
        // Read, not made or written: a file whose contents the program takes.
        bool readsFile() const;
        // The call for the message: call(folder, "name", flags).
        QString describe() const;
    };

    // The command that records every open, name change, descriptor and clone of a program and
    // its children into the file `record`; the program and its arguments follow it.
    static QStringList tracer(const QString& record);
    static bool tracerExists();

    // Everything recorded in `record`, in order. `walkStarts` are the folders a walk starts from
    // by path ("/" and the home).
    static QList<Open> read(const QString& record, const QByteArrayList& walkStarts);
};

} // namespace quillmere::test
