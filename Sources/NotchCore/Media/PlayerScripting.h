#pragma once

#include "NotchCore/Media/ProcessInfo.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere {

// How the scripting fallback reaches the media players: it finds the running players by their
// identifier and runs the short scripts of the fallback source against them. Used on the main
// thread. The running players are listed at once; a script's outcome may come later, from the
// event loop, so that a player that does not answer holds nothing up.
class PlayerScripting {
public:
    // The outcome of running one script.
    struct Outcome {
        enum class Kind {
            notAScript, // no script could be made from the text
            failed,     // running it reported an error (`error` says which)
            done        // it ran; `reply` is its text result, if it has one
        };
        Kind kind = Kind::done;
        std::optional<QString> reply;
        QString error;

        static Outcome notAScript() { return {Kind::notAScript, std::nullopt, QString()}; }
        static Outcome failure(QString error) {
            return {Kind::failed, std::nullopt, std::move(error)};
        }
        static Outcome answer(std::optional<QString> reply) {
            return {Kind::done, std::move(reply), QString()};
        }
    };

    virtual ~PlayerScripting() = default;

    // The running instances of the player with this identifier, in a stable order.
    virtual std::vector<RunningApplication> runningApplications(const QString& bundleID) = 0;
    // Runs `script`; `done` gets its outcome, at once or later (never after the runner ended).
    virtual void run(const QString& script, std::function<void(Outcome)> done) = 0;
};

} // namespace quillmere
