#pragma once

#include "NotchCore/Support/FolderTrust.h"

#include <QString>

namespace quillmere {

// Why one of the program's folders cannot be used, in plain words: where the system's error
// number alone would mislead ("no such file" for a link to a folder that is gone, "no permission"
// for another user's folder), the link or the owner is named. For the page that shows the cause.
class FolderProblem {
public:
    // `folder` is the folder that could not be made or used, `errorNumber` what the system said.
    // Looks from the program's own folder that holds it (or the folder alone) down to it for a
    // link to nothing, a link in a circle, or a link or folder of another user; else it is
    // FileProblem::reason.
    static QString reason(const QString& folder, int errorNumber);

    // A fault found on the way (FolderTrust, PathWalk) in the same words; empty when it is not
    // about the way (none, a file where a folder should be, what the system said).
    static QString describe(const FolderTrust::Finding& finding);
};

} // namespace quillmere
