#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QDBusConnection;

namespace quillmere {

// Which desktop session of the user a process runs in: its X display and the id of its session
// bus, each empty where it is not known. Every session of a user shares the runtime folder, where
// the running instance listens, so a start tells by this whether that instance is its own
// session's.
struct SessionIdentity {
    QString display;
    QString busId;

    // How long a start or the running instance waits for its bus to name its id.
    static constexpr int busWaitMs = 1000;
    // Longer fields are not sent: they are no display or bus id anyone has.
    static constexpr int longestField = 255;
    // The longest answer a start reads: room for both fields and for others a later version may
    // add.
    static constexpr int longestLine = 4096;

    // This process's: $DISPLAY and the id of the program's session bus.
    static SessionIdentity current();
    // With the id `bus` names for itself; none when it is not connected or does not answer.
    static SessionIdentity of(const QString& display, const QDBusConnection& bus);

    // ":1" for ":1.0" or "unix:1": the screen number and the local transport's name say nothing
    // of which server it is. Empty for an empty or blank name.
    static QString normalDisplay(const QString& display);

    // Whether a start that is in `starting` belongs to the session of the instance that is in
    // `running`. The display decides where both know theirs: it is where the user sees the
    // program, and the sessions of one user have displays of their own while they may share
    // one bus (a user bus serves all of them), whose id also changes when it restarts. Without
    // both displays, both bus ids decide; without those either, nothing tells the two apart,
    // and they count as one session, as before the running instance said which it is in.
    static bool sameSession(const SessionIdentity& running, const SessionIdentity& starting);

    // The running instance's answer on its socket: "quillmere session display=… bus=…\n", the
    // values percent-encoded.
    QByteArray line() const;
    // Reads such a line (its newline included); fields it does not know are passed over, and a
    // missing one is unknown. Nothing for any other line.
    static std::optional<SessionIdentity> fromLine(const QByteArray& line);

    bool operator==(const SessionIdentity&) const = default;
};

} // namespace quillmere
