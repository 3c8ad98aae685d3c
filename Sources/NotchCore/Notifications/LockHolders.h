#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace quillmere {

// Who holds a lock on the notification database's folder or a file in it, as the kernel lists
// the machine's locks (/proc/locks): so that the page can say whose program keeps the database
// from being written. Another user who opened the folder while it was open to others keeps that
// descriptor after the folder is narrowed, and her lock with it.
class LockHolders {
public:
    LockHolders() = delete;

    // A lock held on a file (not one waited for). `pid` is the process that took it; a lock of
    // an open file description names none (-1), nor one taken in another process namespace (0).
    struct Lock {
        qint64 pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        quint64 inode = 0;
        friend bool operator==(const Lock&, const Lock&) = default;
    };
    // The locks held in the text of /proc/locks; lines it cannot read are left out.
    static QList<Lock> parse(const QByteArray& text);

    struct Holder {
        qint64 pid = 0;
        uid_t user = 0;
        QString command; // the name the process gave itself, printable characters alone
        QString name;    // the folder, or the name of the file in it, that is locked
        bool folder = false;
    };
    // A process of another user than this one's that holds a lock on `folder` or on a file in
    // it; the folder's own lock comes first. The process that took the lock is named while it
    // runs as another user, which any user can see. Once it has ended (a child it started keeps
    // the lock), or for a lock that names no process, one of another user's that has the locked
    // file open is named only where the system shows other users' descriptors: to root (the
    // right to trace another user's processes), not to an ordinary user, who then finds nothing.
    static std::optional<Holder> otherUserIn(const QString& folder);
};

} // namespace quillmere
