#pragma once

#include "NotchCore/Support/HeldFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace quillmere {

// One name in a private folder the program holds open (its runtime folder's own): what stands
// there is used only when it is the user's own entry of the kind expected, looked at without
// following a link. Anything else is what another user could have put there while the folder was
// open to others, or a leftover of another program: it holds nothing of the user's and is cleared
// (a link removed, never followed; a folder, which cannot go with what it holds, set aside under
// a fresh name beside it). What was looked at is held by a handle that opens nothing (O_PATH)
// until it is let go: while it is held its number names no other file, so a name made anew
// meanwhile is never taken for it. Qt Core alone.
class OwnEntry {
public:
    enum class Kind {
        file,   // a plain file: the user's, with no other name, written by no one else
        socket, // a socket: the user's (who listens on it is for the caller to ask)
    };

    // Takes hold of what is at `name` in `folder`, a link not followed; none (errno set) when
    // nothing is there or it cannot be looked at.
    static std::optional<OwnEntry> look(const HeldFolder& folder, const QByteArray& name);

    const struct stat& info() const { return info_; }
    // The handle it is held by: a socket is reached through it ("/proc/self/fd/N").
    int handle() const { return handle_ ? *handle_ : -1; }

    // Whether it is the user's own entry of `kind`.
    bool isOwn(Kind kind) const;

    // Clears it from `name` in `folder` when the name still names it: a name that has gone or
    // names another entry by now is left as it is. False with errno set when it could be
    // neither removed nor set aside; `asideName`, when given, is where a folder went.
    bool clear(const HeldFolder& folder, const QByteArray& name,
               QByteArray* asideName = nullptr) const;

    // It in words for the log ("ссылка", "сокет пользователя nobody": another user by login
    // name where the system has one).
    QString describe() const;
    // What `info` says stands at a name, in the same words.
    static QString describe(const struct stat& info);

    // What was cleared from a name: `what` in words, and where it was set aside (a folder), or
    // nothing when it was removed.
    struct Cleared {
        QString what;
        QByteArray aside;
    };

    // openat(2) of a name in a folder with `flags`, a file it creates made 0600; -1 with errno
    // set on failure. None: the system's.
    using OpenCall = std::function<int(int folder, const char* name, int flags)>;

    // Opens `name` as the user's own plain file with `access` (O_RDWR, O_RDONLY), made 0600
    // when missing; whatever else stands there is cleared first, and `cleared` (when given) is
    // told what each was. A descriptor, or -1 with errno set.
    static int openFile(const HeldFolder& folder, const QByteArray& name, int access,
                        QList<Cleared>* cleared = nullptr, const OpenCall& open = {});

private:
    OwnEntry(int handle, const struct stat& info);

    std::shared_ptr<const int> handle_;
    struct stat info_ {};
};

} // namespace quillmere
