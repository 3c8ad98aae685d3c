/*
 * Holds the socket helpers both sides share: making a non-blocking local stream socket, filling
 * its address, naming a descriptor through /proc, asking the kernel who the peer is, and sending
 * or reading one line. sendLine and readAnswer loop over send and recv. They retry on EINTR and
 * wait with poll on EAGAIN until their time runs out, so a slow peer holds a start back no longer
 * than the wait given.
 */
#include "Quillmere/InstanceSocket.h"

#include "Quillmere/SessionIdentity.h"

#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace quillmere {

QByteArray InstanceSocket::knockLine(SingleInstance::Request request) {
    return request == SingleInstance::Request::showSettings
               ? QByteArray(SingleInstance::settingsKnock, settingsKnockLength)
               : QByteArray(SingleInstance::knock, panelKnockLength);
}

int InstanceSocket::make() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

bool InstanceSocket::address(const QByteArray& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The address is zeroed first, and a path must leave room for the terminating zero, so a path
    // of exactly sizeof(sun_path) bytes is refused.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

QByteArray InstanceSocket::procPath(int descriptor) {
    // For descriptor 7 this gives "/proc/self/fd/7".
    return "/proc/self/fd/" + QByteArray::number(descriptor);
}

std::optional<ucred> InstanceSocket::peerOf(int descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    // SO_PEERCRED gives the pid, uid and gid of the process at the other end of a connected local
    // socket.
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials;
}

bool InstanceSocket::peerIsThisUser(int descriptor) {
    const std::optional<ucred> peer = peerOf(descriptor);
    return peer && peer->uid == geteuid();
}

bool InstanceSocket::sendLine(int descriptor, const QByteArray& line) {
    QElapsedTimer waited;
    waited.start();
    qint64 sent = 0;
    while (sent < line.size()) {
        const ssize_t wrote =
            send(descriptor, line.constData() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        // The time is counted from the first send, so connectWaitMs bounds the whole line, not
        // each part of it.
        const int remaining = connectWaitMs - static_cast<int>(waited.elapsed());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && errno == EAGAIN && remaining > 0) {
            pollfd writable{descriptor, POLLOUT, 0};
            // poll's result is not looked at: the loop tries send again, and the elapsed time ends
            // it.
            poll(&writable, 1, remaining);
            continue;
        }
        break;
    }
    return sent == line.size();
}

InstanceSocket::Answer InstanceSocket::readAnswer(int descriptor, QByteArray& line, int waitMs) {
    QElapsedTimer waited;
    waited.start();
    line.clear();
    while (!line.endsWith('\n')) {
        // recv never asks for more than longestLine minus what is held, so a line that reaches the
        // limit without a newline is given up as none.
        if (line.size() >= SessionIdentity::longestLine) {
            return Answer::none;
        }
        char buffer[256];
        const ssize_t got =
            recv(descriptor, buffer,
                 std::min<qint64>(sizeof(buffer), SessionIdentity::longestLine - line.size()), 0);
        if (got > 0) {
            line.append(buffer, got);
            continue;
        }
        const int error = errno;
        if (got < 0 && error == EINTR) {
            continue;
        }
        if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            // As in sendLine, waitMs bounds the whole read, counted from its start.
            const int remaining = waitMs - static_cast<int>(waited.elapsed());
            if (remaining <= 0) {
                return Answer::none;
            }
            pollfd readable{descriptor, POLLIN, 0};
            poll(&readable, 1, remaining);
            continue;
        }
        // The end of the connection, or it was reset.
        return line.isEmpty() ? Answer::closed : Answer::none;
    }
    return Answer::line;
}

} // namespace quillmere
