#pragma once

#include "NotchCore/Support/HeldFolder.h"
#include "NotchCore/Support/OwnEntry.h"

#include <QLatin1String>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

// The private folder the single instance's socket and start lock live in: where it is, how it is
// held, and how what another user left in it is cleared and said in the log.
class InstanceFolder {
public:
    // Literals rather than QString globals, so that a claim works even before any file's static
    // initialisation has run.
    static constexpr QLatin1String socketName{"instance.socket"};
    static constexpr QLatin1String lockName{"instance.lock"};

    // $XDG_RUNTIME_DIR/quillmere when the runtime folder is ours and 0700, else the private
    // temporary folder; created 0700. Empty when neither can be made safe.
    static std::optional<QString> path();

    // The folder at `path`, held open from a walk of the way to it, once it is the user's and no
    // one else may enter it; empty otherwise.
    static HeldFolder hold(const QString& path);

    // Narrows the folder again to its owner where it was opened to others since it was held.
    static void narrow(const HeldFolder& folder);

    // What another user left at a name, cleared as a leftover, said in the log; `place` names the
    // name.
    static void sayCleared(const char* place, const QList<OwnEntry::Cleared>& cleared);

    // Clears the leftover `seen` at the socket's name in `folder`, saying what it was and `why`.
    static void clearLeftover(const HeldFolder& folder, const OwnEntry& seen, const char* why);
};

} // namespace quillmere
