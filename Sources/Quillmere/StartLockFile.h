#pragma once

#include "NotchCore/Support/HeldFolder.h"

#include <QByteArray>

namespace quillmere {

// An advisory lock on a file of the private folder, held while the descriptor is open: the
// kernel drops it when its holder exits, so a crashed start leaves nothing to clean up, and
// nothing is written (a lock file with contents is synced to disk before every start).
// The file stays: removing it would let a third start lock a new file while the second still
// holds the old one. Only what is not the user's own file is cleared from its place.
class StartLockFile {
public:
    StartLockFile(const HeldFolder& folder, const QByteArray& name);
    ~StartLockFile();
    StartLockFile(const StartLockFile&) = delete;
    StartLockFile& operator=(const StartLockFile&) = delete;

    bool tryLock();

private:
    int descriptor_ = -1;
};

} // namespace quillmere
