#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <sys/types.h>

namespace quillmere {

class FileTraitCalls;

// What a new file takes over from the old one it replaces: the old one's rights, its group and
// its extended attributes (the access list among them), all read through one handle on the old
// file, so that a file swapped in while they are read cannot lend its own.
// A right never goes to a group or user that did not hold it: where the old group cannot be kept
// (the user is not in it), the group's rights are dropped, from the mode and from the access
// list, rather than handed to the user's own group. Copying attributes is best effort: one that
// cannot be read whole or set is left out, the rest go on, and the log says once per write what
// was left out.
class KeptFileTraits {
public:
    // The traits of the plain file at `path` (a link is not followed); none when nothing, or
    // nothing but a plain file, is there: the new file then stays its owner's alone.
    static KeptFileTraits read(const QByteArray& path, FileTraitCalls& calls);
    // The same for the file `name` in the folder open at `folder`; `path` names it in the log.
    static KeptFileTraits read(int folder, const QByteArray& name, const QByteArray& path,
                               FileTraitCalls& calls);

    // Gives them to the new file open at `descriptor`. False, with errno set, only when its mode
    // cannot be set.
    bool giveTo(int descriptor, FileTraitCalls& calls) const;

private:
    struct Attribute {
        QByteArray name;
        QByteArray value;
    };

    void readAttributes(int descriptor, FileTraitCalls& calls);

    QByteArray path_;
    bool found_ = false;
    mode_t mode_ = 0;
    gid_t group_ = 0;
    QList<Attribute> attributes_;
    QStringList unread_; // attributes that could not be read, with the cause
};

} // namespace quillmere
