#pragma once

#include "Quillmere/SingleInstance.h"

#include <QByteArray>

#include <algorithm>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>

namespace quillmere {

// The plain AF_UNIX socket both sides of a start talk over, and the lines they say on it.
class InstanceSocket {
public:
    static constexpr qint64 panelKnockLength = sizeof(SingleInstance::knock) - 1;
    static constexpr qint64 settingsKnockLength = sizeof(SingleInstance::settingsKnock) - 1;
    static constexpr qint64 helloLength = sizeof(SingleInstance::hello) - 1;
    // No line longer than the longest knock is ever read (the question for the session is
    // shorter).
    static constexpr qint64 longestKnock = std::max(panelKnockLength, settingsKnockLength);
    static_assert(helloLength <= longestKnock);
    // How long a start waits to connect, and to send a line.
    static constexpr int connectWaitMs = 1000;

    static QByteArray knockLine(SingleInstance::Request request);
    static QByteArray helloLine() { return QByteArray(SingleInstance::hello, helloLength); }

    // A new non-blocking socket, or -1.
    static int make();

    // False when the path does not fit a socket address.
    static bool address(const QByteArray& path, sockaddr_un& address);

    // The path that reaches what the descriptor holds (an O_PATH one too): a socket is connected
    // to there, so that it is the very one judged, whatever is done to its name meanwhile.
    static QByteArray procPath(int descriptor);

    // Who is at the other end of a local connection: for an accepted one the process that
    // connected, for one this start made the process that listens. None when the system does
    // not say.
    static std::optional<ucred> peerOf(int descriptor);

    // The folder keeps other users out once it is private; this also refuses a peer of another
    // user that got hold of the socket some other way, or listened there while the folder was
    // open.
    static bool peerIsThisUser(int descriptor);

    // Whether all of `line` went out.
    static bool sendLine(int descriptor, const QByteArray& line);

    enum class Answer { line, closed, none };

    // Reads the instance's one-line answer into `line`, waiting `waitMs` at most. `closed`: it
    // closed the connection without a word; `none`: no whole line came in time, or more than a
    // line may hold.
    static Answer readAnswer(int descriptor, QByteArray& line, int waitMs);
};

} // namespace quillmere
