#pragma once

#include <QString>

namespace quillmere {

// Another user's file, link or folder at the name of a file of the user's, in a folder that is
// the user's to trust (it was left there while the folder was open to others): it is not the
// user's file, so it is never read, and it does not keep the user from having one either. It is
// moved, as it is and unopened, to a damaged file's fresh name beside it (FileAside::freshPath),
// by a rename in the folder as the walk held it, and that is said in the log. A folder or link on
// the way that is not the user's is left alone: the whole path stays refused.
class ForeignEntryAside {
public:
    ForeignEntryAside() = delete;

    // Whether such an entry stood at `path`'s name and went aside.
    static bool setAside(const QString& path);
};

} // namespace quillmere
