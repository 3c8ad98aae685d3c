#include "Quillmere/InstanceKnocker.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnEntry.h"
#include "Quillmere/InstanceFolder.h"
#include "Quillmere/InstanceSocket.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <unistd.h>

namespace quillmere {

InstanceKnocker::InstanceKnocker(HeldFolder folder, QByteArray socketPath)
    : folder_(std::move(folder)), socketPath_(std::move(socketPath)) {}

// A socket that is there but busy (its queue full) belongs to a live instance; a socket no one
// listens on (a crashed instance's) means no one runs, and is replaced when this start listens.
// Nothing is sent to, or believed of, whatever is not the user's: another user's socket, a link,
// anything but a socket, or a socket another user listens on is no one, and cleared with `clear`.
InstanceKnocker::Reach InstanceKnocker::reach(int& descriptor, Leftovers leftovers) {
    constexpr int connectRetryMs = 10;
    descriptor = -1;
    // What is judged is held, and the connection is made to that very socket.
    const std::optional<OwnEntry> seen = OwnEntry::look(folder_, InstanceFolder::socketName.data());
    if (!seen) {
        return Reach::nobody;
    }
    if (!seen->isOwn(OwnEntry::Kind::socket)) {
        if (leftovers == Leftovers::clear) {
            InstanceFolder::clearLeftover(folder_, *seen, "не сокет этого пользователя");
        }
        return Reach::nobody;
    }
    sockaddr_un address{};
    const int made = InstanceSocket::make();
    if (!InstanceSocket::address(InstanceSocket::procPath(seen->handle()), address) || made < 0) {
        if (made >= 0) {
            ::close(made);
        }
        return Reach::nobody;
    }
    QElapsedTimer waited;
    waited.start();
    int error = 0;
    bool byName = false;
    for (;;) {
        if (::connect(made, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN && waited.elapsed() < InstanceSocket::connectWaitMs) {
            QThread::msleep(connectRetryMs);
            continue;
        }
        // Without /proc the socket is reached by its name, in the folder that only this user
        // makes names in; its listener is asked who it is all the same.
        if (error == ENOENT && !byName && ::access("/proc/self/fd", F_OK) != 0 &&
            InstanceSocket::address(socketPath_, address)) {
            byName = true;
            continue;
        }
        break;
    }
    if (error != 0) {
        ::close(made);
        return error == EAGAIN ? Reach::busy : Reach::nobody;
    }
    const std::optional<ucred> peer = InstanceSocket::peerOf(made);
    if (!peer || peer->uid != geteuid()) {
        ::close(made);
        if (leftovers == Leftovers::clear) {
            InstanceFolder::clearLeftover(folder_, *seen, "слушает другой пользователь");
        }
        return Reach::nobody;
    }
    silentProcess_ = peer->pid;
    descriptor = made;
    return Reach::connected;
}

InstanceKnocker::Knock InstanceKnocker::knock(SingleInstance::Request request,
                                              const SessionIdentity& own,
                                              const QDeadlineTimer& deadline, Leftovers leftovers) {
    using Answer = InstanceSocket::Answer;
    int descriptor = -1;
    switch (reach(descriptor, leftovers)) {
    case Reach::nobody:
        return Knock::nobody;
    case Reach::busy:
        return Knock::unreachable;
    case Reach::connected:
        break;
    }
    QByteArray answer;
    const Answer answered =
        InstanceSocket::sendLine(descriptor, InstanceSocket::helloLine())
            ? InstanceSocket::readAnswer(descriptor, answer, int(deadline.remainingTime()))
            : Answer::none;
    std::optional<SessionIdentity> theirs;
    if (answered == Answer::line) {
        theirs = SessionIdentity::fromLine(answer);
    }
    if (answered == Answer::closed) {
        ::close(descriptor);
        qCInfo(Log::app()) << "Запущенный Quillmere не говорит, в каком он сеансе (он старше "
                              "этого запуска): просьба передаётся ему, как прежде";
        return knockAsBefore(request, leftovers);
    }
    if (!theirs) {
        ::close(descriptor);
        qCWarning(Log::app()) << "Первый экземпляр Quillmere не сказал, в каком он сеансе";
        return Knock::unreachable;
    }
    if (!SessionIdentity::sameSession(*theirs, own)) {
        ::close(descriptor);
        otherSession_ = theirs;
        return Knock::otherSession;
    }
    const bool sent = InstanceSocket::sendLine(descriptor, InstanceSocket::knockLine(request));
    ::close(descriptor);
    return sent ? Knock::answered : Knock::unreachable;
}

InstanceKnocker::Knock InstanceKnocker::knockAsBefore(SingleInstance::Request request,
                                                      Leftovers leftovers) {
    int descriptor = -1;
    switch (reach(descriptor, leftovers)) {
    case Reach::nobody:
        return Knock::nobody; // it has ended since
    case Reach::busy:
        return Knock::unreachable;
    case Reach::connected:
        break;
    }
    const bool sent = InstanceSocket::sendLine(descriptor, InstanceSocket::knockLine(request));
    ::close(descriptor);
    return sent ? Knock::answered : Knock::unreachable;
}

} // namespace quillmere
