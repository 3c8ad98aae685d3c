#pragma once

#include <QString>

#include <functional>

namespace quillmere {

// Starts the application again, for a change that needs a new process (the interface language).
// The new instance starts only after this one has quit and given back its hot keys, its focus
// hold and its stores, so the two never hold them at the same time.
class Relaunch {
public:
    // Starts a detached process of the program; false when it could not be started.
    using Starter = std::function<bool(const QString& program)>;
    // Ends the main loop; the caller's shutdown runs before `finish`.
    using Quitter = std::function<void()>;

    Relaunch(Starter starter, Quitter quitter);

    // The program this process runs, from /proc/self/exe.
    static QString currentProgram();

    // Asks the running loop to end; the new instance starts in `finish`. A program that is not
    // there or cannot run is refused (logged) and this instance keeps running.
    bool request(const QString& program = currentProgram());
    bool isRequested() const { return requested_; }
    // Called once everything is stopped and released: starts the new instance when one was
    // asked for. Whether a new instance was started.
    bool finish();

private:
    Starter starter_;
    Quitter quitter_;
    QString program_;
    bool requested_ = false;
};

} // namespace quillmere
