#pragma once

#include "NotchCore/Notifications/DatabaseFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quillmere::recorder {

// The lock that keeps one recorder per session bus and database: `recorder-HASH.lock` in the
// database's folder, the hash of the bus's id, held with flock. The name is used only as the
// user's own plain file, opened in the folder the walk held and never through a link: anything
// else standing there (a link, another user's file she could hold locked, a pipe) is what another
// user could have put there while the folder was open to others, and is cleared first
// (DatabaseFiles::clearName), and said through takeCleared.
class RecorderLock {
public:
    enum class Outcome {
        held,
        busy,     // another recorder of the bus holds it
        unlocked, // the folder gives no locks (`errorNumber`)
        refused,  // the folder takes no new file, so there is no lock file to take yet:
                  // read-only, immutable or full (`errorNumber`). No other recorder can make one
                  // either, so notifications may be taken meanwhile.
        failed,   // the lock file could not be made or opened (`errorNumber`)
    };

    RecorderLock(QString folder, const QByteArray& busId);
    ~RecorderLock();
    RecorderLock(const RecorderLock&) = delete;
    RecorderLock& operator=(const RecorderLock&) = delete;

    // Takes the lock. On a failure `errorNumber` is what the system said.
    Outcome take(int* errorNumber);
    // Before each write: keeps the lock where its name still names the file locked. A folder
    // removed and made anew holds no lock file, and the lock file may be removed alone: another
    // recorder of the bus starting then would take a new one and record every notification a
    // second time, so the lock is taken again first (in the folder made anew). `busy` when
    // another recorder of the bus got the new one.
    Outcome keep(int* errorNumber);

    // What taking the lock found at its name and cleared, since the last call.
    QList<DatabaseFiles::Untrusted> takeCleared();

private:
    // Opens and locks the lock file in the held folder: its descriptor in `file`.
    Outcome lock(int* file, int* errorNumber);

    QString folder_;
    QByteArray name_;
    int file_ = -1;
    QList<DatabaseFiles::Untrusted> cleared_;
};

} // namespace quillmere::recorder
