#pragma once

#include "NotchCore/Support/HeldFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace quillmere {

// One name in a private folder the program holds open (its runtime folder's own): what stands
// there is used only when it is the user's own entry of the kind expected, looked at without
// following a link. Anything else is what another user could have put there while the folder was
// open to others, or a leftover of another program: it holds nothing of the user's and is cleared
// (a link removed, never followed; a folder, which cannot go with what it holds, set aside under
// a fresh name beside it). Qt Core alone.
class OwnEntry {
public:
    OwnEntry() = delete;

    enum class Kind {
        file,   // a plain file: the user's, with no other name, written by no one else
        socket, // a socket: the user's (who listens on it is for the caller to ask)
    };

    // What is at `name` in `folder`, a link not followed; none (errno set) when nothing is there
    // or it cannot be looked at.
    static std::optional<struct stat> look(const HeldFolder& folder, const QByteArray& name);

    // Whether `info` (of a descriptor opened without following a link, or from `look`) is the
    // user's own entry of `kind`.
    static bool isOwn(const struct stat& info, Kind kind);

    // Clears `name` when it is still the entry `seen` (the same device and inode): a name that
    // has gone or was made anew since is left as it is. False with errno set when it could be
    // neither removed nor set aside; `asideName`, when given, is where a folder went.
    static bool clear(const HeldFolder& folder, const QByteArray& name, const struct stat& seen,
                      QByteArray* asideName = nullptr);

    // Opens `name` as the user's own plain file with `access` (O_RDWR, O_RDONLY), made 0600
    // when missing; whatever else stands there is cleared first, and `cleared` (when given) is
    // told what it was. A descriptor, or -1 with errno set.
    static int openFile(const HeldFolder& folder, const QByteArray& name, int access,
                        QList<struct stat>* cleared = nullptr);

    // The entry in words for the log ("ссылка", "сокет пользователя 1001").
    static QString describe(const struct stat& info);
};

} // namespace quillmere
