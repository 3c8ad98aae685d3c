#pragma once

#include "NotchCore/Support/HeldFolder.h"
#include "Quillmere/SessionIdentity.h"
#include "Quillmere/SingleInstance.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <optional>

namespace quillmere {

// The knocking side of a start: connects to the running instance at the socket in the held
// folder, asks which session it runs in and hands it the start's request when it is the start's
// own. Only the user's own socket the user listens on is knocked at.
class InstanceKnocker {
public:
    enum class Knock { answered, nobody, unreachable, otherSession };
    // What a look at the socket does with what is not the user's: clear it (under the start
    // lock), or only pass it by.
    enum class Leftovers { keep, clear };

    // `socketPath`: the socket's path in `folder`, for a system without /proc.
    InstanceKnocker(HeldFolder folder, QByteArray socketPath);

    // Knocks with `request` where the instance runs in `own` session, waiting for its answer
    // until `deadline`.
    Knock knock(SingleInstance::Request request, const SessionIdentity& own,
                const QDeadlineTimer& deadline, Leftovers leftovers);

    // The process last found listening, 0 when the system did not say.
    qint64 silentProcess() const { return silentProcess_; }
    // The session the instance named, where it is another one.
    const std::optional<SessionIdentity>& otherSession() const { return otherSession_; }

private:
    enum class Reach { connected, nobody, busy };
    // Connects to the socket in the folder when it is the user's own and the user listens on it;
    // anything else there is no one (`nobody`), cleared as a leftover with `clear`.
    Reach reach(int& descriptor, Leftovers leftovers);
    // An instance that does not say which session it runs in: knocked at as before.
    Knock knockAsBefore(SingleInstance::Request request, Leftovers leftovers);

    HeldFolder folder_;
    QByteArray socketPath_;
    qint64 silentProcess_ = 0;
    std::optional<SessionIdentity> otherSession_;
};

} // namespace quillmere
