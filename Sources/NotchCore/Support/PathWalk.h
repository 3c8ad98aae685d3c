#pragma once

#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/HeldFolder.h"

#include <QByteArray>

#include <sys/stat.h>

namespace quillmere {

class Accounts;

// Follows a path the way the kernel resolves it, one name at a time, links in the middle
// included, and judges everything it passes: each folder entered must be one the user may trust
// (FolderTrust::trusted), each link the user's or root's (the folder it lies in was entered, so
// judged, before it), and where a link leads is walked the same way. A path in the home starts at
// the home, taken as it is; any other path, and a link's target outside the home, starts at the
// root. ".." goes up from the folder actually reached, not from the name as written. Paths stay
// bytes throughout. Each folder is entered by a handle opened from the one before (no link
// followed), and what is judged is what that handle holds: the folder the walk ends in is given
// back held, so that a write or removal there lands in the folder judged, even when the names
// leading to it are changed meanwhile.
class PathWalk {
public:
    // What the last name is: a folder (judged like the rest, made with `make`) or a file, whose
    // own link is followed but which is left for the caller to judge.
    enum class Last { folder, file };

    struct Outcome {
        FolderTrust::Finding finding; // what is wrong on the way; none when all is in order
        // Where the path leads: real folders, without links, then the last name. When a folder
        // on the way is missing, the rest is appended as written.
        QByteArray resolved;
        QByteArray missing;       // the first folder on the way that is not there, if one is not
        QByteArray missingLink;   // ... when it was reached through a link: that link
        QByteArray missingTarget; // ... and where it leads
        bool lastLinked = false;  // the last name was a link, followed
        QByteArray lastLink;      // ... that link
        bool lastExists = false;  // something is at `resolved` (Last::file)
        struct stat last {};      // what is there, not followed
        // When the walk came through in order: the folder it ended in (Last::folder), or the
        // one that holds the last name (Last::file), and that name in it (empty when the names
        // ended in a folder).
        HeldFolder folder;
        QByteArray lastName;
    };

    // `make`: a missing folder is made (0755) once the folder it goes in has passed.
    static Outcome walk(const QByteArray& path, Last last, bool make, const Accounts& accounts);
};

} // namespace quillmere
