#pragma once

// A process listening on a local socket as some other program would: another user's, planted
// while a folder was open to others, or a stand-in for a running instance that can be stopped for
// real. The socket is bound by the test (so a test running as root may bind it anywhere and give
// the file to another user), and listened on by a child process, as `listener` when given (only
// root can become another user): the credentials a connecting peer is told are the child's. The
// child answers the first line of each connection with `answer` and passes on every byte it is
// sent.
#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::test {

class ForeignListener {
public:
    struct Options {
        std::optional<uid_t> fileOwner; // the socket file is given to this user
        std::optional<uid_t> listener;  // the child listens as this user
        QByteArray answer;              // sent after the first line of a connection
        int backlog = 8;
    };

    ForeignListener(const QByteArray& path, const Options& options) {
        int bytes[2];
        if (::pipe2(bytes, O_CLOEXEC) != 0) {
            return;
        }
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (socket < 0 || size_t(path.size()) >= sizeof(address.sun_path)) {
            return;
        }
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            (options.fileOwner &&
             ::lchown(path.constData(), *options.fileOwner, gid_t(*options.fileOwner)) != 0)) {
            ::close(socket);
            return;
        }
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            ::close(socket);
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(bytes[0]);
            ::close(ready[0]);
            serve(socket, bytes[1], ready[1], options);
        }
        ::close(socket);
        ::close(bytes[1]);
        ::close(ready[1]);
        bytes_ = bytes[0];
        char told = 0;
        listening_ = child_ > 0 && ::read(ready[0], &told, 1) == 1 && told == 'y';
        ::close(ready[0]);
        ::fcntl(bytes_, F_SETFL, O_NONBLOCK);
    }
    ~ForeignListener() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::kill(child_, SIGCONT);
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (bytes_ >= 0) {
            ::close(bytes_);
        }
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool isListening() const { return listening_; }
    pid_t pid() const { return child_; }

    // Everything it has been sent so far, over all connections.
    QByteArray received() {
        char buffer[512];
        ssize_t got;
        while ((got = ::read(bytes_, buffer, sizeof buffer)) > 0) {
            received_.append(buffer, got);
        }
        return received_;
    }

    // Stops the child for real, as a hung program is, and returns once it has stopped; or lets
    // it go on.
    bool stop() {
        int status = 0;
        if (::kill(child_, SIGSTOP) != 0) {
            return false;
        }
        while (::waitpid(child_, &status, WUNTRACED) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return WIFSTOPPED(status);
    }
    void resume() { ::kill(child_, SIGCONT); }

private:
    // In the child: nothing but system calls from here on.
    [[noreturn]] static void serve(int socket, int out, int ready, const Options& options) {
        if (options.listener &&
            (::setgroups(0, nullptr) != 0 ||
             ::setresgid(*options.listener, *options.listener, *options.listener) != 0 ||
             ::setresuid(*options.listener, *options.listener, *options.listener) != 0)) {
            ::_exit(3);
        }
        const bool listening = ::listen(socket, options.backlog) == 0;
        const char told = listening ? 'y' : 'n';
        (void)!::write(ready, &told, 1);
        ::close(ready);
        if (!listening) {
            ::_exit(4);
        }
        for (;;) {
            const int peer = ::accept(socket, nullptr, nullptr);
            if (peer < 0) {
                continue;
            }
            bool answered = false;
            char buffer[256];
            ssize_t got;
            while ((got = ::read(peer, buffer, sizeof buffer)) > 0) {
                (void)!::write(out, buffer, size_t(got));
                if (!answered && std::memchr(buffer, '\n', size_t(got)) != nullptr) {
                    answered = true;
                    (void)!::write(peer, options.answer.constData(), size_t(options.answer.size()));
                }
            }
            ::close(peer);
        }
    }

    pid_t child_ = -1;
    int bytes_ = -1;
    bool listening_ = false;
    QByteArray received_;
};

} // namespace quillmere::test
